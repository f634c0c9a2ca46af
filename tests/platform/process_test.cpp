/*
 * Runs real scripts through SpawnLauncher and OpenerUrlOpener and judges them by the files they
 * leave behind. spawn starts a program and returns without waiting for its end, so its tests poll
 * for a marker file. start and open hand a target to an opener program and report how that opener
 * ended, as long as it ends within the wait. Recorder scripts log the arguments they were called
 * with, which shows both how a target was passed on and that a refused one never arrived.
 */
#include "platform/linux/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "files.hpp"

namespace quivo::platform {
namespace {

using namespace std::chrono_literals;

TEST(SpawnLauncher, StartsAProgramWithoutWaiting) {
  fixtures::TempDir dir;
  const auto program = dir / "tool with space.sh";
  const auto marker = dir / "ran";
  // The script sleeps 0.2 s before it writes, so a spawn that waited for its end would miss the
  // 200 ms limit below. "$#" writes the number of arguments.
  fixtures::write_file(program, "#!/bin/sh\nsleep 0.2\necho \"$#\" > '" + marker.string() + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(SpawnLauncher().spawn(program.string()).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 200ms);
  ASSERT_TRUE(fixtures::wait_for_file(marker));
  // The shell creates the marker before echo fills it, so a file that exists may still be empty.
  // This polls for about a second at most.
  for (int i = 0; i < 100 && fixtures::read_file(marker).empty(); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(fixtures::read_file(marker), "0\n");  // no arguments
}

TEST(SpawnLauncher, RefusesWhatIsNotAProgram) {
  fixtures::TempDir dir;
  fixtures::write_file(dir / "doc.txt", "text");
  // Executable but without a "#!" line: the kernel refuses such a file with ENOEXEC, where a shell
  // would go on to run it as a script. The launcher has to report an error.
  fixtures::write_file(dir / "script-without-interpreter.bat", "echo hi\n");
  std::filesystem::permissions(dir / "script-without-interpreter.bat",
                               std::filesystem::perms::owner_all);
  const SpawnLauncher launcher;
  for (const auto& p : {dir / "missing", dir / "doc.txt", dir.path(),
                        dir / "script-without-interpreter.bat", std::filesystem::path()}) {
    const auto status = launcher.spawn(p.string());
    EXPECT_FALSE(status.ok()) << p;
    EXPECT_FALSE(status.error().empty()) << p;
  }
}

TEST(SpawnLauncher, StartCommandHandsTheTargetOverAsOneArgument) {
  fixtures::TempDir dir;
  const auto log = dir / "calls";
  fixtures::write_recorder(dir / "opener", log);
  const SpawnLauncher launcher((dir / "opener").string());
  // A target that begins with "-" reaches the opener as a relative path, never as an option.
  const std::string targets[] = {
      "devmgmt.msc", "C:\\a & b | c.lnk", "it's \"quoted\" $HOME `x`", "--help", "-x", "/opt/-a b",
      "a-b"};
  for (const auto& t : targets) EXPECT_TRUE(launcher.start(t).ok());
  // No polling is needed, since start waits for the opener to end. One bracketed argument is
  // expected for each call, even for targets with spaces, quotes or $HOME: nothing may split or
  // expand them.
  EXPECT_EQ(fixtures::recorded_calls(log),
            (std::vector<std::string>{"[devmgmt.msc]", "[C:\\a & b | c.lnk]",
                                      "[it's \"quoted\" $HOME `x`]", "[./--help]", "[./-x]",
                                      "[/opt/-a b]", "[a-b]"}));
}

// An exit status other than 0, a signal and an opener that cannot be started all have to reach the
// error text. An opener still running when the wait ends counts as success.
TEST(SpawnLauncher, StartCommandFailsWhenTheOpenerFailsWithinItsWait) {
  struct Case {
    const char* opener;  // the opener's script body; nullptr: no such program
    bool ok;
    const char* error_part;
    // Rows that leave this out get kOpenerWait; the sleeping opener gets 200 ms to keep the test
    // short.
    std::chrono::milliseconds wait = kOpenerWait;
  };
  const Case cases[] = {
      {"exit 0", true, ""},
      {"exit 4", false, "failed to open /t/x.sh (exit status 4)"},
      {"kill -KILL $$", false, "failed to open /t/x.sh (ended by signal 9"},
      // Still handing over when the wait ends (the handler runs in the foreground): started.
      {"exec sleep 5", true, "", 200ms},
      {nullptr, false, "No such file"},
  };
  for (const auto& c : cases) {
    fixtures::TempDir dir;
    const auto opener = dir / "opener";
    if (c.opener != nullptr) {
      fixtures::write_file(opener, std::string("#!/bin/sh\n") + c.opener + "\n");
      std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    }
    const auto before = std::chrono::steady_clock::now();
    const auto status = SpawnLauncher(opener.string(), c.wait).start("/t/x.sh");
    // Well below the 5 s that one opener sleeps, so start must have stopped waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s) << c.opener;
    EXPECT_EQ(status.ok(), c.ok) << (c.opener ? c.opener : "missing");
    if (!c.ok) {
      EXPECT_NE(status.error().find(c.error_part), std::string::npos) << status.error();
    }
  }
}

TEST(SpawnLauncher, StartsARelativeProgramWhoseNameBeginsWithADashAsAPath) {
  fixtures::TempDir dir;
  const auto marker = dir / "ran";
  // Read as options, "-zq..." makes the interpreter refuse the script ("-z" is no option of sh).
  fixtures::write_file(dir / "-zqdash.sh", "#!/bin/sh\necho \"$0\" > '" + marker.string() + "'\n");
  std::filesystem::permissions(dir / "-zqdash.sh", std::filesystem::perms::owner_all);
  // The relative name resolves only from inside the folder. The working directory belongs to the
  // whole process, so it is put back before the ASSERT below can leave the test.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const auto status = SpawnLauncher().spawn("-zqdash.sh");
  std::filesystem::current_path(previous);
  EXPECT_TRUE(status.ok()) << status.error();
  ASSERT_TRUE(fixtures::wait_for_file(marker));
  for (int i = 0; i < 100 && fixtures::read_file(marker).empty(); ++i)
    std::this_thread::sleep_for(10ms);
  // "$0" is the path the interpreter was given; the "./" in front keeps the name from being read
  // as options.
  EXPECT_EQ(fixtures::read_file(marker), "./-zqdash.sh\n");
}

TEST(OpenerUrlOpener, OpensOnlyWebMailAndPhoneAddresses) {
  fixtures::TempDir dir;
  const auto log = dir / "calls";
  fixtures::write_recorder(dir / "opener", log);
  const OpenerUrlOpener opener((dir / "opener").string());

  EXPECT_TRUE(opener.open("https://example.invalid/a?b=c&d").ok());
  EXPECT_TRUE(opener.open("mailto:someone@example.invalid").ok());
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm",
                              "ftp://example.invalid", "", "-x"}) {
    const auto status = opener.open(refused);
    EXPECT_FALSE(status.ok()) << refused;
  }
  // Refused addresses are missing from the log, so they were turned away before the opener ran and
  // not by it.
  EXPECT_EQ(fixtures::recorded_calls(log),
            (std::vector<std::string>{"[https://example.invalid/a?b=c&d]",
                                      "[mailto:someone@example.invalid]"}));
}

// The recorder ends with status 4 here, and that status has to come back through open.
TEST(OpenerUrlOpener, ReportsAFailingOpener) {
  fixtures::TempDir dir;
  fixtures::write_recorder(dir / "opener", dir / "calls", 4);
  const auto status = OpenerUrlOpener((dir / "opener").string()).open("tel:+100");
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.error().find("exit status 4"), std::string::npos) << status.error();
}

TEST(IsOpenableUrl, Schemes) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {{"http://a", true},   {"HTTPS://a", true},     {"mailto:x@y", true},
                        {"tel:123", true},    {"Tel:123", true},       {"file:///x", false},
                        {"httpx://a", false}, {"ms-settings:", false}, {"no scheme", false},
                        {":http", false}};
  for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.url), c.ok) << c.url;
}

}  // namespace
}  // namespace quivo::platform
