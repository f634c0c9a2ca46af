/*
 * Runs the menu reader and the launcher against desktop files written into temporary folders. The
 * menu tests share one user folder and two system folders, reached through a fake environment, and
 * check which entries appear, in what order and in which language. The launch tests change the
 * real process environment and start a small script that records its working folder and arguments
 * in a marker file, which the tests then wait for.
 */
#include "platform/linux/desktop_entries.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fakes.hpp"
#include "files.hpp"

namespace quivo::platform {
namespace {

namespace fs = std::filesystem;
using fixtures::FakeEnvironment;
using fixtures::TempDir;
using fixtures::write_file;

std::string entry(const std::string& body) {
  return "[Desktop Entry]\nType=Application\nExec=true\n" + body;
}

// A user folder and two system folders, with every rule the menu applies.
class MenuTest : public ::testing::Test {
 protected:
  // The first folder that holds a file name decides for that name, even when its entry is hidden
  // or unreadable. The three editor.desktop files therefore give one entry, the user's, while
  // retired.desktop and broken.desktop in the user folder also suppress their valid namesakes in
  // the first system folder.
  void SetUp() override {
    write_file(user("editor.desktop"), entry("Name=User Editor\n"));
    write_file(user("retired.desktop"), entry("Name=Retired\nHidden=true\n"));
    write_file(user("broken.desktop"), "this is no key file\n[Desktop Entry\n");
    write_file(user("tools/term.desktop"), entry("Name=Term\n"));
    write_file(user("notes.txt"), entry("Name=Not an entry\n"));

    write_file(sys1("editor.desktop"), entry("Name=System Editor\n"));
    write_file(sys1("retired.desktop"), entry("Name=Retired System\n"));
    write_file(sys1("broken.desktop"), entry("Name=Behind a broken file\n"));
    write_file(sys1("browser.desktop"),
               entry("Name=Web Browser\nName[zh_CN]=网络浏览器\nName[zh]=浏览器\n"
                     "GenericName=Web Browser\nGenericName[zh_CN]=网页浏览器\n"
                     "Keywords=browser;web;\nKeywords[zh_CN]=浏览器;网页;\n"));
    write_file(sys1("settings.desktop"), entry("Name=Settings\nNoDisplay=true\n"));
    write_file(sys1("kde-only.desktop"), entry("Name=KDE only\nOnlyShowIn=KDE;\n"));
    // The fake desktop is XFCE, so it is enough that the list names it among others; the entry
    // above names KDE alone and stays out.
    write_file(sys1("xfce-only.desktop"), entry("Name=XFCE only\nOnlyShowIn=KDE;XFCE;\n"));
    write_file(sys1("not-xfce.desktop"), entry("Name=Not in XFCE\nNotShowIn=XFCE;\n"));
    // TryExec must name a program that can be found: this one hides its entry, while sh in the
    // next keeps it visible.
    write_file(sys1("gone.desktop"), entry("Name=Gone\nTryExec=quivo-test-no-such-program\n"));
    write_file(sys1("shell.desktop"), entry("Name=Shell\nTryExec=sh\n"));
    write_file(sys1("site.desktop"), "[Desktop Entry]\nType=Link\nName=Site\nURL=x\n");
    write_file(sys1("nameless.desktop"), entry(""));

    write_file(sys2("editor.desktop"), entry("Name=Third Editor\n"));
    write_file(sys2("viewer.desktop"), entry("Name=Viewer\n"));
  }

  fs::path user(const std::string& name) const { return dir_ / "home/apps/applications" / name; }
  fs::path sys1(const std::string& name) const { return dir_ / "sys1/applications" / name; }
  fs::path sys2(const std::string& name) const { return dir_ / "sys2/applications" / name; }

  // The relative folder between the two system folders must be skipped without losing the one
  // after it: Viewer from sys2 is still expected.
  FakeEnvironment env(const std::string& lang) const {
    return FakeEnvironment(std::map<std::string, std::string>{
        {"XDG_DATA_HOME", (dir_ / "home/apps").string()},
        {"XDG_DATA_DIRS", (dir_ / "sys1").string() + ":relative:" + (dir_ / "sys2").string()},
        {"XDG_CURRENT_DESKTOP", "XFCE"},
        {"PATH", "/usr/bin:/bin"},
        {"LANG", lang},
    });
  }

  TempDir dir_;
  GioDesktopEntries entries_;
};

TEST_F(MenuTest, ListsTheVisibleApplicationsOfEveryFolderWithTheUsersFirst) {
  // Folders come in order of precedence, and within a folder the entries follow their paths, not
  // their names: 网络浏览器 precedes Shell because browser.desktop sorts before shell.desktop. Keywords
  // hold the translated generic name, the untranslated one, then the keywords in the same two
  // steps.
  const std::vector<DesktopEntry> expected = {
      {user("editor.desktop").string(), "User Editor", {}},
      {user("tools/term.desktop").string(), "Term", {}},
      {sys1("browser.desktop").string(),
       "网络浏览器",
       {"网页浏览器", "Web Browser", "浏览器", "网页", "browser", "web"}},
      {sys1("shell.desktop").string(), "Shell", {}},
      {sys1("xfce-only.desktop").string(), "XFCE only", {}},
      {sys2("viewer.desktop").string(), "Viewer", {}},
  };
  EXPECT_EQ(entries_.menu_entries(env("zh_CN.UTF-8")), expected);
}

TEST_F(MenuTest, NamesFollowTheLocale) {
  // A locale falls back from the specific to the general. zh_TW has no text of its own and takes
  // Name[zh]; GenericName and Keywords have no [zh] form, so the plain values are used, and listed
  // once. zh_CN@latin drops its modifier and matches zh_CN.
  const struct {
    std::string lang;
    std::string name;
    std::vector<std::string> keywords;
  } cases[] = {
      {"zh_CN.UTF-8",
       "网络浏览器",
       {"网页浏览器", "Web Browser", "浏览器", "网页", "browser", "web"}},
      {"zh_TW.UTF-8", "浏览器", {"Web Browser", "browser", "web"}},
      {"zh_CN@latin",
       "网络浏览器",
       {"网页浏览器", "Web Browser", "浏览器", "网页", "browser", "web"}},
      {"C.UTF-8", "Web Browser", {"Web Browser", "browser", "web"}},
      {"", "Web Browser", {"Web Browser", "browser", "web"}},
  };
  for (const auto& c : cases) {
    const auto read = entries_.read(sys1("browser.desktop").string(), env(c.lang));
    ASSERT_TRUE(read.has_value()) << c.lang;
    EXPECT_EQ(read->name, c.name) << c.lang;
    EXPECT_EQ(read->keywords, c.keywords) << c.lang;
  }
  // LC_ALL outranks LANG.
  const FakeEnvironment lc_all({{"LC_ALL", "zh_CN.UTF-8"}, {"LANG", "C"}});
  EXPECT_EQ(entries_.read(sys1("browser.desktop").string(), lc_all)->name, "网络浏览器");
}

TEST_F(MenuTest, ASingleFileIsReadByTheSameRules) {
  const auto e = env("C");
  EXPECT_EQ(entries_.read(user("editor.desktop").string(), e),
            (DesktopEntry{user("editor.desktop").string(), "User Editor", {}}));
  // Every way of being left out of the menu gives nullopt here as well, and so does a file that
  // does not exist.
  for (const auto& hidden :
       {user("retired.desktop"), user("broken.desktop"), sys1("settings.desktop"),
        sys1("kde-only.desktop"), sys1("not-xfce.desktop"), sys1("gone.desktop"),
        sys1("site.desktop"), sys1("nameless.desktop"), dir_ / "missing.desktop"}) {
    EXPECT_EQ(entries_.read(hidden.string(), e), std::nullopt) << hidden;
  }
}

TEST(MenuFolders, DefaultsFollowTheBaseDirectoryRules) {
  TempDir dir;
  write_file(dir / "home/.local/share/applications/mine.desktop", entry("Name=Mine\n"));
  // XDG_DATA_HOME is missing and XDG_DATA_DIRS is empty, which counts as unset, so the defaults
  // apply to both.
  const FakeEnvironment env({{"HOME", (dir / "home").string()}, {"XDG_DATA_DIRS", ""}});
  const auto entries = GioDesktopEntries().menu_entries(env);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().name, "Mine");
  // The rest come from the system's own /usr/local/share and /usr/share.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    // The installed programs differ between machines, so only the origin of their entries is
    // checked.
    EXPECT_TRUE(entries[i].path.starts_with("/usr/")) << entries[i].path;
  }
}

// Launching through the desktop's rules: field codes, working folder, terminal, failures.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No session bus: the launcher must not look for one.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // Saved before PATH is changed. The test's bin folder goes in front, so its programs win over
    // installed ones of the same name.
    old_path_ = ::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
  }
  // PATH belongs to the whole process; without this, later tests would search a folder that is
  // already gone.
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  // An entry whose Exec writes its working folder and arguments into `marker`.
  fs::path write_entry(const std::string& name, const std::string& extra) {
    const fs::path script = dir_ / "bin" / "quivo-test-app";
    // The shell's printf repeats its format for each argument, so the arguments a and b give
    // [a][b]. With no arguments it still prints [], so a closing bracket always marks that output
    // has arrived.
    write_file(script, "#!/bin/sh\n{ pwd; printf '[%s]' \"$@\"; } > \"$QUIVO_MARKER\"\n");
    fs::permissions(script, fs::perms::owner_all);
    const fs::path file = dir_ / (name + ".desktop");
    // The Exec line must come from `extra`; the entry has none otherwise.
    write_file(file, "[Desktop Entry]\nType=Application\nName=App\n" + extra);
    return file;
  }

  // Waits because the started script runs on its own after launch() returns. A marker that never
  // appears gives an empty string, which fails the caller's comparison; one without a closing
  // bracket is returned as it is after 100 rounds of 20 ms, about two seconds.
  std::string marker_after(const Result<void>& status) {
    EXPECT_TRUE(status.ok()) << status.error();
    if (!fixtures::wait_for_file(marker_)) return {};
    // The file is written in one go by the script; wait for its end.
    for (int i = 0; i < 100 && fixtures::read_file(marker_).find(']') == std::string::npos; ++i) {
      ::usleep(20000);
    }
    return fixtures::read_file(marker_);
  }

  TempDir dir_;
  // Must stay below dir_: members are initialised in the order of their declaration, and this path
  // is built from it.
  fs::path marker_ = dir_ / "marker";
  std::string old_path_;
  GioDesktopEntries entries_;
};

TEST_F(LaunchTest, RunsTheExecLineInTheWorkingFolder) {
  ::setenv("QUIVO_MARKER", marker_.c_str(), 1);
  fs::create_directory(dir_ / "work");
  // %c turns into the entry's name, App; %f and %U vanish because no files are passed; the quoted
  // words stay one argument, and %% becomes a single %.
  const auto file =
      write_entry("app", "Exec=quivo-test-app --name %c %f %U \"two words\" 100%%\nPath=" +
                             (dir_ / "work").string() + "\n");
  EXPECT_EQ(marker_after(entries_.launch(file.string())),
            (dir_ / "work").string() + "\n[--name][App][two words][100%]");
}

TEST_F(LaunchTest, ATerminalEntryRunsInsideTheTerminal) {
  ::setenv("QUIVO_MARKER", marker_.c_str(), 1);
  // The first terminal the desktop's launcher looks for: here one that runs its command.
  write_file(dir_ / "bin/gnome-terminal",
             "#!/bin/sh\n[ \"$1\" = -- ] && shift\nexec \"$@\" in-terminal\n");
  fs::permissions(dir_ / "bin/gnome-terminal", fs::perms::owner_all);
  const auto file = write_entry("term", "Exec=quivo-test-app\nTerminal=true\n");
  EXPECT_TRUE(marker_after(entries_.launch(file.string())).ends_with("[in-terminal]"));
}

TEST_F(LaunchTest, AnEntryThatCannotStartSaysWhy) {
  const auto missing = write_entry("missing", "Exec=quivo-test-no-such-program\n");
  const auto broken = dir_ / "broken.desktop";
  write_file(broken, "[Desktop Entry\n");
  // Three different causes: a program that is not found, a file that does not parse, and no file
  // at all. Each error must still begin with the path of the entry.
  for (const auto& file : {missing, broken, dir_ / "absent.desktop"}) {
    const Result<void> status = entries_.launch(file.string());
    EXPECT_FALSE(status.ok()) << file;
    EXPECT_TRUE(status.error().starts_with(file.string() + ": ")) << status.error();
  }
}

}  // namespace
}  // namespace quivo::platform
