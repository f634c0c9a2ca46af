// Exit codes of the event loop, seen from outside the process.
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "harness.hpp"

namespace fwtest {
namespace {

// The code stays -1 when the probe could not be started or was ended by a signal.
struct Ran {
  int code = -1;
  std::string output;
};

Ran run_probe(const std::string& args) {
  Ran ran;
  // Standard error joins standard output, so log messages can be searched along with the printed
  // run events. The shell splits `args` into words.
  FILE* pipe = popen((std::string(QUIVO_FW_EXIT_PROBE) + " " + args + " 2>&1").c_str(), "r");
  if (!pipe) return ran;
  std::array<char, 4096> buffer{};
  // Reads until the probe closes its end, which also keeps it from blocking on a full pipe.
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    ran.output.append(buffer.data(), n);
  }
  const int status = pclose(pipe);
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// Overlapping matches count too: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Exit, TheExitRequestSetsTheProcessExitCode) {
  const Ran ran = run_probe("from-thread 7");
  EXPECT_EQ(ran.code, 7) << ran.output;
  // One single string, so no other output may come between the four lines.
  EXPECT_NE(ran.output.find("run-event ready 0\nrun-event exit-requested 7\nrun-event exit 7\n"
                            "run returned 7\n"),
            std::string::npos)
      << ran.output;
}

TEST(Exit, ARequestAfterTheLoopEndedEndsTheProcessWithItsCode) {
  const Ran ran = run_probe("after-loop 9");
  EXPECT_EQ(ran.code, 9) << ran.output;
  // The loop itself ended with 0; the 9 comes from the request made afterwards.
  EXPECT_NE(ran.output.find("run returned 0"), std::string::npos) << ran.output;
  EXPECT_EQ(count(ran.output, "Exit requested with code 9 after the event loop ended"), 1u)
      << ran.output;
}

TEST(Exit, AFailingSetUpEndsTheRunWithCodeOne) {
  const Ran ran = run_probe("setup-fails");
  EXPECT_EQ(ran.code, 1) << ran.output;
  EXPECT_NE(ran.output.find("Set-up failed: no tray host"), std::string::npos) << ran.output;
  // A failed set-up must end the run before the ready event.
  EXPECT_EQ(ran.output.find("run-event ready"), std::string::npos) << ran.output;
}

}  // namespace
}  // namespace fwtest
