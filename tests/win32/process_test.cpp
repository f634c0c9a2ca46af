// Starting programs with CreateProcessW and targets with the command interpreter's start command.
#include "platform/win32/process.hpp"

#include <gtest/gtest.h>

#include <map>

#include "files.hpp"
#include "platform/path_text.hpp"
#include "win32_support.hpp"

namespace quivo::platform {
namespace {

// A batch file that writes `marker` when it runs.
void write_marker_batch(const std::filesystem::path& batch, const std::filesystem::path& marker) {
  fixtures::write_file(batch, "@echo off\r\necho ran> \"" + path_to_text(marker) + "\"\r\n");
}

// A copy of the probe at `program`: started without arguments, it writes `program` + ".ran".
std::filesystem::path plant_program(const std::filesystem::path& program) {
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(win32_test::host_path(QUIVO_PROBE_PATH), program);
  return program.wstring() + L".ran";
}

// The working folder of this process, set for one scope.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedWorkingFolder() { std::filesystem::current_path(previous_); }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

TEST(StartCommand, RunsABatchFileWhoseNameHoldsSpecialCharacters) {
  fixtures::TempDir dir;
  // The batch file is read in the console code page: its own text stays ASCII.
  const auto marker = dir.path() / L"marker 1.txt";
  const auto batch = dir.path() / L"a&b 批处理.bat";
  write_marker_batch(batch, marker);
  const Result<void> status = Win32Launcher().start(path_to_text(batch));
  EXPECT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(fixtures::wait_for_file(marker));
}

TEST(StartCommand, RefusesATargetThatWouldEndItsQuotes) {
  fixtures::TempDir dir;
  const auto marker = dir.path() / L"injected.txt";
  const Result<void> status =
      Win32Launcher().start("x\" & echo injected> \"" + path_to_text(marker) + "\" & \"");
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Each target is planted beside the file its %NAME% would expand to: the file named runs, or the
// start is refused with a reason; the other file never runs.
TEST(StartCommand, NothingInTheTargetIsExpanded) {
  fixtures::TempDir dir;
  const win32_test::ScopedEnv os(L"OS", L"Windows_NT");
  const win32_test::ScopedEnv user(L"USERNAME", L"zquser");
  const win32_test::ScopedEnv unset(L"ZQUNSET", std::nullopt);
  const auto& d = dir.path();
  // What each file leaves behind when it runs. A batch file reads "%" in its own text too: the
  // names of its marker and of the batch file behind a link hold none.
  std::map<std::wstring, std::filesystem::path> ran;
  int n = 0;
  const auto marker_batch = [&](const std::filesystem::path& batch, const std::wstring& name) {
    ran[name] = d / (L"ran" + std::to_wstring(++n) + L".txt");
    write_marker_batch(batch, ran[name]);
  };
  for (const auto* link :
       {L"sale 50%USERNAME%off.lnk", L"sale 50zquseroff.lnk", L"100%ZQUNSET%.lnk", L"100.lnk"}) {
    const auto batch = d / (L"link" + std::to_wstring(n + 1) + L".bat");
    marker_batch(batch, link);
    win32_test::make_shortcut(d / link, batch);
  }
  for (const auto* batch : {L"pct%OS%x.bat", L"pctWindows_NTx.bat", L"PCT%OS%X.CMD"}) {
    marker_batch(d / batch, batch);
  }
  for (const auto* program : {L"pct%OS%x.exe", L"pctWindows_NTx.exe"}) {
    ran[program] = plant_program(d / program);
  }
  std::filesystem::create_directories(d / L"50%OS%");

  struct Case {
    const wchar_t* target;
    const char* refusal;  // nullptr: the file named runs
  };
  const Case cases[] = {
      {L"pct%OS%x.exe", nullptr},
      // No variable of that name: the shell leaves the text as it is.
      {L"100%ZQUNSET%.lnk", nullptr},
      {L"sale 50%USERNAME%off.lnk", "the shell would expand the %NAME% in its path"},
      {L"50%OS%", "the shell would expand the %NAME% in its path"},
      // The command interpreter runs every batch file, and expands its path first.
      {L"pct%OS%x.bat", "the command interpreter would expand the % in its path"},
      {L"PCT%OS%X.CMD. ", "the command interpreter would expand the % in its path"},
  };
  for (const auto& c : cases) {
    const Result<void> status = Win32Launcher().start(path_to_text(d / c.target));
    EXPECT_EQ(status.ok(), c.refusal == nullptr) << c.target << ": " << status.error();
    if (c.refusal != nullptr) {
      EXPECT_NE(status.error().find(c.refusal), std::string::npos) << status.error();
    } else {
      EXPECT_TRUE(fixtures::wait_for_file(ran[c.target])) << c.target;
    }
  }
  // The direct start runs the program named, and leaves such a batch file to the start command.
  std::filesystem::remove(ran[L"pct%OS%x.exe"]);
  EXPECT_TRUE(Win32Launcher().spawn(path_to_text(d / L"pct%OS%x.exe")).ok());
  EXPECT_TRUE(fixtures::wait_for_file(ran[L"pct%OS%x.exe"]));
  EXPECT_FALSE(Win32Launcher().spawn(path_to_text(d / L"pct%OS%x.bat")).ok());

  for (const auto* never :
       {L"sale 50%USERNAME%off.lnk", L"sale 50zquseroff.lnk", L"100.lnk", L"pct%OS%x.bat",
        L"pctWindows_NTx.bat", L"PCT%OS%X.CMD", L"pctWindows_NTx.exe"}) {
    EXPECT_FALSE(std::filesystem::exists(ran[never])) << never;
  }
}

// A bare name such as the built-in calculator's "calc.exe" is looked up in the system's folders
// and on PATH, never in the launcher's working folder, where anyone could have put a file of that
// name.
TEST(StartCommand, ABareNameNeverRunsAFileOfTheWorkingFolder) {
  fixtures::TempDir dir;
  const auto planted_calc = plant_program(dir.path() / L"work" / L"calc.exe");
  const auto planted_tool = plant_program(dir.path() / L"work" / L"zqtool.exe");
  const auto path_tool = plant_program(dir.path() / L"on path" / L"zqtool.exe");
  const wchar_t* inherited_path = _wgetenv(L"PATH");
  const win32_test::ScopedEnv path(L"PATH", (dir.path() / L"on path").wstring() + L";" +
                                                (inherited_path ? inherited_path : L""));
  const ScopedWorkingFolder working(dir.path() / L"work");

  // The system's calculator starts where there is one, or the start fails; either way the planted
  // one does not run.
  (void)Win32Launcher().start("calc.exe");
  EXPECT_FALSE(Win32Launcher().spawn("calc.exe").ok());
  EXPECT_FALSE(Win32Launcher().spawn("zqtool.exe").ok());
  const Result<void> status = Win32Launcher().start("zqtool");
  EXPECT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(fixtures::wait_for_file(path_tool));
  EXPECT_FALSE(std::filesystem::exists(planted_tool));
  EXPECT_FALSE(std::filesystem::exists(planted_calc));
}

TEST(StartCommand, FailsWhenTheTargetCannotBeOpened) {
  fixtures::TempDir dir;
  for (const auto& target :
       {path_to_text(dir.path() / L"missing.exe"), std::string("zq-no-such-tool.exe")}) {
    const Result<void> status = Win32Launcher().start(target);
    EXPECT_FALSE(status.ok()) << target;
    EXPECT_NE(status.error().find(target), std::string::npos) << status.error();
  }
}

TEST(Spawn, StartsAProgramInTheLaunchersWorkingFolder) {
  fixtures::TempDir dir;
  wchar_t previous[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(::SetCurrentDirectoryW(dir.path().c_str()));
  const Result<void> status =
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
    const Result<void> status = Win32Launcher().spawn(target);
    EXPECT_FALSE(status.ok()) << target;
    EXPECT_FALSE(status.error().empty()) << target;
  }
}

TEST(ShellUrlOpener, RefusesSchemesOutsideTheAllowedFour) {
  for (const char* url :
       {"file:///C:/Windows/notepad.exe", "javascript:alert(1)", "C:\\x.exe", "ms-settings:"}) {
    const Result<void> status = ShellUrlOpener().open(url);
    EXPECT_FALSE(status.ok()) << url;
    EXPECT_EQ(status.error(), std::string("unsupported URL: ") + url);
  }
}

}  // namespace
}  // namespace quivo::platform
