/*
 * Checks which arguments are answered with text and an exit code and which let the program start,
 * capturing the output in memory.
 */
#include "shell/command_line.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/version.hpp"

namespace quivo::shell {
namespace {

// An empty code means that nothing was answered and the program goes on to start.
struct Answer {
  std::optional<int> code;
  std::string out;
};

// The program's name goes in front as argv[0]. open_memstream guarantees buffer and size only
// after a flush or close, so the stream is closed before they are read. The buffer is the caller's
// to free, once it is copied.
Answer answer(std::vector<const char*> args) {
  args.insert(args.begin(), "quivo");
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  const auto code = answer_command_line(static_cast<int>(args.size()), args.data(), out);
  std::fclose(out);
  Answer result{code, std::string(buffer, size)};
  std::free(buffer);
  return result;
}

TEST(CommandLine, HelpAndVersionAnswerAndEndEverythingElseStarts) {
  EXPECT_EQ(app::kVersion, "1.0.0");
  const auto version = answer({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "quivo 1.0.0\n");
  for (const char* help : {"--help", "-h"}) {
    const auto usage = answer({"--unknown", help});
    EXPECT_EQ(usage.code, 0);
    EXPECT_TRUE(usage.out.starts_with("Usage: quivo [--help | --version]\n")) << usage.out;
    EXPECT_NE(usage.out.find("Quivo 1.0.0"), std::string::npos) << usage.out;
  }
  for (const auto& args : std::vector<std::vector<const char*>>{{}, {"--unknown"}, {"version"}}) {
    const auto start = answer(args);
    EXPECT_EQ(start.code, std::nullopt);
    EXPECT_EQ(start.out, "");
  }
}

}  // namespace
}  // namespace quivo::shell
