// Starting programs with CreateProcessW and targets with the command interpreter's start command.
#include "platform/win32/process.hpp"

#include <gtest/gtest.h>

#include "files.hpp"
#include "platform/path_text.hpp"
#include "win32_support.hpp"

namespace quivo::platform {
namespace {

// A batch file that writes `marker` when it runs.
void write_marker_batch(const std::filesystem::path& batch, const std::filesystem::path& marker) {
  fixtures::write_file(batch, "@echo off\r\necho ran> \"" + path_to_text(marker) + "\"\r\n");
}

TEST(StartCommand, CommandLineQuotesTheTargetOrRefusesIt) {
  struct Case {
    std::string target;
    std::optional<std::wstring> line;
  };
  const Case cases[] = {
      {"C:\\Program Files\\App\\app.exe", L"cmd /C start \"\" \"C:\\Program Files\\App\\app.exe\""},
      {"ms-settings:", L"cmd /C start \"\" \"ms-settings:\""},
      {"a&b|c<d>e^f", L"cmd /C start \"\" \"a&b|c<d>e^f\""},
      {"C:\\工具\\记事本.txt", L"cmd /C start \"\" \"C:\\工具\\记事本.txt\""},
      {"", L"cmd /C start \"\" \"\""},
      {"x\" & calc & \"", std::nullopt},
      {"x\r\ny", std::nullopt},
      {std::string("x\0y", 3), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(start_command_line(c.target), c.line) << c.target;
}

TEST(StartCommand, RunsABatchFileWhoseNameHoldsSpecialCharacters) {
  fixtures::TempDir dir;
  // The batch file is read in the console code page: its own text stays ASCII.
  const auto marker = dir.path() / L"marker 1.txt";
  const auto batch = dir.path() / L"a&b 批处理.bat";
  write_marker_batch(batch, marker);
  const Status status = Win32Launcher().start(path_to_text(batch));
  EXPECT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(fixtures::wait_for_file(marker));
}

TEST(StartCommand, RefusesATargetThatWouldEndItsQuotes) {
  fixtures::TempDir dir;
  const auto marker = dir.path() / L"injected.txt";
  const Status status =
      Win32Launcher().start("x\" & echo injected> \"" + path_to_text(marker) + "\" & \"");
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Spawn, StartsAProgramInTheLaunchersWorkingFolder) {
  fixtures::TempDir dir;
  wchar_t previous[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(::SetCurrentDirectoryW(dir.path().c_str()));
  const Status status =
      Win32Launcher().spawn(path_to_text(win32_test::host_path(QUIVO_PROBE_PATH)));
  ::SetCurrentDirectoryW(previous);
  EXPECT_TRUE(status.ok()) << status.error();
  // Started without arguments, the probe writes this file into its working folder.
  EXPECT_TRUE(fixtures::wait_for_file(dir.path() / L"probe-started.txt"));
}

TEST(Spawn, FailsForWhatIsNoProgram) {
  fixtures::TempDir dir;
  fixtures::write_file(dir.path() / L"notes.txt", "text");
  for (const auto& target :
       {path_to_text(dir.path() / L"missing.exe"), path_to_text(dir.path() / L"notes.txt"),
        path_to_text(dir.path()), std::string()}) {
    const Status status = Win32Launcher().spawn(target);
    EXPECT_FALSE(status.ok()) << target;
    EXPECT_FALSE(status.error().empty()) << target;
  }
}

TEST(ShellUrlOpener, RefusesSchemesOutsideTheAllowedFour) {
  for (const char* url :
       {"file:///C:/Windows/notepad.exe", "javascript:alert(1)", "C:\\x.exe", "ms-settings:"}) {
    const Status status = ShellUrlOpener().open(url);
    EXPECT_FALSE(status.ok()) << url;
    EXPECT_EQ(status.error(), std::string("unsupported URL: ") + url);
  }
}

}  // namespace
}  // namespace quivo::platform
