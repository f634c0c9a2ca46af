/*
 * Checks where a launch is sent, what message comes back and what is written to the history. Most
 * tests give launch_result fakes that record their calls, and compare the answer and the recorded
 * lists with a table of cases. The last two tests install the system services with shell scripts
 * as the opener, and judge by marker files, recorded calls and error texts. Each table case builds
 * a fresh app, so recordings never mix between cases.
 */
#include "core/launch.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/db.hpp"
#include "core/system_services.hpp"
#include "core_fixture.hpp"
#include "platform/desktop_entries.hpp"

namespace quivo {
namespace {

// What the page receives from launch_result: its message, as an answer or as an error.
struct Answer {
  bool ok = true;
  std::string text;

  friend bool operator==(const Answer&, const Answer&) = default;
};

// Keeps success apart from the text, so an error does not equal an answer that happens to have the
// same words.
Answer answer_of(const Result<std::string>& launched) {
  return launched ? Answer{true, *launched} : Answer{false, launched.error()};
}

struct Count {
  std::int64_t launch_count;
  std::int64_t last_used;
};

// Reads through a connection of its own, so it sees what the launch has committed. An item without
// a history row gives nullopt, which differs from a row with a count of zero.
std::optional<Count> history_of(const AppHandle& app, std::int64_t item_id) {
  Db db = open_db(app);
  Statement q = prepare(db.get(), "SELECT launch_count, last_used FROM history WHERE item_id = ?1");
  sqlite3_bind_int64(q.get(), 1, item_id);
  if (sqlite3_step(q.get()) != SQLITE_ROW) return std::nullopt;
  return Count{sqlite3_column_int64(q.get(), 0), sqlite3_column_int64(q.get(), 1)};
}

TEST(HistoryUpsert, StatementText) {
  // The conflict clause turns a second launch of the same item into an update: the first inserts a
  // count of 1, the next raises it to 2. ?2 appears twice, so one bound time serves both the
  // insert and the update.
  EXPECT_STREQ(HISTORY_UPSERT_SQL,
               "INSERT INTO history (item_id, launch_count, last_used) VALUES (?1, 1, ?2)\n"
               "         ON CONFLICT(item_id) DO UPDATE SET launch_count = launch_count + 1, "
               "last_used = ?2");
  EXPECT_GT(now_unix_secs(), 1700000000);
}

TEST(LaunchResult, CountsEveryLaunchEvenOfUnknownItemsAndFailedStarts) {
  test::TestApp t;
  // Both ways to start are made to fail: the direct start through `unstartable`, and the fallback
  // through `start_error`. The launch still has to be counted.
  t.launcher->unstartable = {"/missing"};
  t.launcher->start_error = "opener missing";
  // Taken before the launch as a lower bound for last_used. Times are whole seconds, so two
  // launches can share one, hence >= and not > here and below.
  const auto before = now_unix_secs();
  (void)launch_result(t.app, 42, "x", "/missing", "program");  // no such item; the start fails
  const auto first = history_of(t.app, 42);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->launch_count, 1);
  EXPECT_GE(first->last_used, before);
  (void)launch_result(t.app, 42, "x", "/missing", "program");
  const auto second = history_of(t.app, 42);
  EXPECT_EQ(second->launch_count, 2);
  EXPECT_GE(second->last_used, first->last_used);
  EXPECT_EQ(history_of(t.app, 7), std::nullopt);
}

TEST(LaunchResult, StartsByCategory) {
  struct Case {
    std::string category;
    std::string target;
    // Makes the direct start of this target fail, so that the fallback is tried.
    bool spawn_fails = false;
    std::optional<std::string> start_error;
    std::optional<std::string> opener_error;
    Answer answer;
    // These three lists hold the expected attempts, including failed ones: direct starts, start
    // commands and opened addresses.
    std::vector<std::string> spawned;
    std::vector<std::string> started;
    std::vector<std::string> opened;
  };
  // "url" goes to the opener, "setting" to the start command, and everything else is started
  // directly, with the start command as fallback. For "/opt/folder" the direct start fails, the
  // start command is tried and fails with "gone", so both lists hold the path and the answer is
  // "启动失败: gone". An opener error is passed on without that prefix. Categories are case-sensitive:
  // "URL" and "Setting" take the direct way, as does an empty category. The file: address is
  // refused before the opener is called.
  const Case cases[] = {
      {"url",
       "https://example.invalid/",
       false,
       {},
       {},
       {true, "已打开网址: Name"},
       {},
       {},
       {"https://example.invalid/"}},
      {"url",
       "https://example.invalid/",
       false,
       {},
       "opener says no",
       {false, "opener says no"},
       {},
       {},
       {"https://example.invalid/"}},
      {"url",
       "file:///etc/passwd",
       false,
       {},
       {},
       {false, "只能打开 http、https、mailto 或 tel 网址: file:///etc/passwd"},
       {},
       {},
       {}},
      {"setting", "ms-settings:", false, {}, {}, {true, "已启动: Name"}, {}, {"ms-settings:"}, {}},
      {"setting",
       "devmgmt.msc",
       false,
       "No such file or directory",
       {},
       {false, "启动失败: No such file or directory"},
       {},
       {"devmgmt.msc"},
       {}},
      {"program", "/opt/app", false, {}, {}, {true, "已启动: Name"}, {"/opt/app"}, {}, {}},
      {"file",
       "/opt/app.lnk",
       true,
       {},
       {},
       {true, "已启动: Name"},
       {"/opt/app.lnk"},
       {"/opt/app.lnk"},
       {}},
      {"file",
       "/opt/folder",
       true,
       "gone",
       {},
       {false, "启动失败: gone"},
       {"/opt/folder"},
       {"/opt/folder"},
       {}},
      {"URL",
       "https://example.invalid/",
       true,
       {},
       {},
       {true, "已启动: Name"},
       {"https://example.invalid/"},
       {"https://example.invalid/"},
       {}},
      {"Setting", "calc.exe", false, {}, {}, {true, "已启动: Name"}, {"calc.exe"}, {}, {}},
      {"", "/opt/app", false, {}, {}, {true, "已启动: Name"}, {"/opt/app"}, {}, {}},
  };
  for (const auto& c : cases) {
    test::TestApp t;
    // Only the case's own target is refused, so the fake launcher must be asked for exactly that
    // string for the fallback to happen.
    if (c.spawn_fails) t.launcher->unstartable = {c.target};
    t.launcher->start_error = c.start_error;
    t.opener->error = c.opener_error;
    EXPECT_EQ(answer_of(launch_result(t.app, 1, "Name", c.target, c.category)), c.answer)
        << c.category << " " << c.target;
    EXPECT_EQ(t.launcher->spawned(), c.spawned) << c.category << " " << c.target;
    EXPECT_EQ(t.launcher->started(), c.started) << c.category << " " << c.target;
    EXPECT_EQ(t.opener->opened(), c.opened) << c.category << " " << c.target;
  }
}

// Records the entries it is asked to start; fails with `error` when set.
class FakeDesktopEntries final : public platform::DesktopEntries {
 public:
  std::vector<platform::DesktopEntry> menu_entries(const platform::Environment&) const override {
    return {};
  }
  std::optional<platform::DesktopEntry> read(const std::string&,
                                             const platform::Environment&) const override {
    return std::nullopt;
  }
  Result<void> launch(const std::string& path) const override {
    // Records before deciding on failure, so a refused start is listed too.
    launched.push_back(path);
    return error ? Error{*error} : Result<void>{};
  }
  // Mutable because launch() is const in the interface, yet has to record.
  mutable std::vector<std::string> launched;
  std::optional<std::string> error;
};

TEST(LaunchResult, DesktopEntriesStartThroughTheDesktopsLauncher) {
  struct Case {
    std::string category;
    std::string target;
    std::optional<std::string> error;
    Answer answer;
    std::vector<std::string> launched;
    std::vector<std::string> spawned;
    std::vector<std::string> started;
  };
  // The ".desktop" suffix is case-sensitive: "editor.Desktop" is started directly like any other
  // program. When an entry fails with "no such program", the empty lists show that neither a
  // direct start nor the start command is tried in its place.
  const Case cases[] = {
      {"program",
       "/apps/editor.desktop",
       {},
       {true, "已启动: Name"},
       {"/apps/editor.desktop"},
       {},
       {}},
      {"program",
       "/apps/editor.desktop",
       "no such program",
       {false, "启动失败: no such program"},
       {"/apps/editor.desktop"},
       {},
       {}},
      {"file",
       "/home/user/run.desktop",
       {},
       {true, "已启动: Name"},
       {"/home/user/run.desktop"},
       {},
       {}},
      // Only programs and files: system entries keep the start command.
      {"setting", "/apps/x.desktop", {}, {true, "已启动: Name"}, {}, {}, {"/apps/x.desktop"}},
      {"program",
       "/apps/editor.Desktop",
       {},
       {true, "已启动: Name"},
       {},
       {"/apps/editor.Desktop"},
       {}},
  };
  for (const auto& c : cases) {
    test::TestApp t;
    // The test keeps its own shared pointer to the concrete type, as the app only holds the
    // interface, through which `launched` cannot be read.
    auto menu = std::make_shared<FakeDesktopEntries>();
    menu->error = c.error;
    t.app.desktop_entries = menu;
    EXPECT_EQ(answer_of(launch_result(t.app, 1, "Name", c.target, c.category)), c.answer)
        << c.target;
    EXPECT_EQ(menu->launched, c.launched) << c.target;
    EXPECT_EQ(t.launcher->spawned(), c.spawned) << c.target;
    EXPECT_EQ(t.launcher->started(), c.started) << c.target;
  }
}

TEST(OpenUrl, OnlyWebMailAndPhoneAddressesReachTheOpener) {
  test::TestApp t;
  EXPECT_TRUE(open_url(t.app, "https://example.invalid/?q=1&r=2").ok());
  EXPECT_TRUE(open_url(t.app, "tel:+100").ok());
  // A script address, a file address, a bare path and an empty string are all refused.
  for (const char* refused : {"javascript:alert(1)", "file:///tmp", "/usr/bin/xterm", ""}) {
    EXPECT_FALSE(open_url(t.app, refused).ok()) << refused;
  }
  // Accepted addresses arrive unchanged and in order, with the & of the query intact, and no
  // refused one is among them.
  EXPECT_EQ(t.opener->opened(),
            (std::vector<std::string>{"https://example.invalid/?q=1&r=2", "tel:+100"}));
}

// The real launcher with recorder scripts in place of the opener program.
TEST(LaunchResult, SystemLauncherRunsProgramsAndFallsBackToTheOpener) {
  fixtures::TempDir dir;
  const auto log = dir / "opener-calls";
  // The recorder stands in for the opener and logs each call with its arguments in brackets, as
  // compared at the end.
  test::write_recorder(dir / "opener", log);
  AppHandle app;
  app.state = std::make_shared<AppState>();
  app.data_dir = dir / "data";
  use_system_services(app, {.program = "/usr/bin/quivo", .opener = (dir / "opener").string()});

  const auto script = dir / "marker.bat";
  const auto marker = dir / "marker-ran";
  fixtures::write_file(script, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  // The owner's execute permission lets the script run directly; without it the start would fall
  // back to the opener and no marker would appear.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  EXPECT_EQ(answer_of(launch_result(app, 1, "marker.bat", script.string(), "file")),
            (Answer{true, "已启动: marker.bat"}));
  // The launch may return before the script has run, so the test waits for the marker file.
  EXPECT_TRUE(fixtures::wait_for_file(marker));

  // A desktop entry runs its Exec line; the opener never sees it. No session bus is looked for.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  const auto entry = dir / "marker.desktop";
  const auto entry_marker = dir / "entry-ran";
  // The marker path comes in as an argument, so the file appears only if the Exec line's argument
  // is passed on too.
  fixtures::write_file(dir / "entry-script", "#!/bin/sh\ntouch \"$1\"\n");
  std::filesystem::permissions(dir / "entry-script", std::filesystem::perms::owner_all);
  fixtures::write_file(entry, "[Desktop Entry]\nType=Application\nName=Marker\nExec=" +
                                  (dir / "entry-script").string() + " " + entry_marker.string() +
                                  "\n");
  EXPECT_EQ(answer_of(launch_result(app, 5, "Marker", entry.string(), "program")),
            (Answer{true, "已启动: Marker"}));
  EXPECT_TRUE(fixtures::wait_for_file(entry_marker));

  // A folder cannot be executed, so the direct start fails and the opener receives it. The setting
  // and the address below go to the opener as well.
  EXPECT_EQ(answer_of(launch_result(app, 2, "Folder", dir.path().string(), "program")),
            (Answer{true, "已启动: Folder"}));
  EXPECT_EQ(answer_of(launch_result(app, 3, "设备管理器", "devmgmt.msc", "setting")),
            (Answer{true, "已启动: 设备管理器"}));
  EXPECT_EQ(answer_of(launch_result(app, 4, "GitHub", "https://example.invalid/", "url")),
            (Answer{true, "已打开网址: GitHub"}));
  // Just three calls: marker.bat and the desktop entry ran without the opener, so neither is in
  // the log.
  EXPECT_EQ(test::recorded_calls(log),
            (std::vector<std::string>{"[" + dir.path().string() + "]", "[devmgmt.msc]",
                                      "[https://example.invalid/]"}));
}

// An opener that reports, within its wait, that it could not open the target: the launch answers
// the launch error, for a system entry and for the fallback of a direct start alike.
TEST(LaunchResult, SystemLauncherAnswersTheOpenersFailure) {
  struct Case {
    const char* opener;  // the opener's script body
    const char* category;
    const char* target;
    // Only the beginning of the message after the opener's path. The signal case leaves its
    // bracket open, so more text may follow the number.
    std::string answer;
  };
  // `$$` is the shell's own process id, so the second script ends itself with signal 9. The third
  // target does not exist, so its direct start fails first and the opener's status 4 comes from
  // the fallback.
  const Case cases[] = {
      {"exit 2", "setting", "devmgmt.msc", "failed to open devmgmt.msc (exit status 2)"},
      {"kill -KILL $$", "setting", "devmgmt.msc", "failed to open devmgmt.msc (ended by signal 9"},
      {"exit 4", "file", "/nonexistent/folder",
       "failed to open /nonexistent/folder (exit status 4)"},
  };
  for (const auto& c : cases) {
    fixtures::TempDir dir;
    const auto opener = dir / "opener";
    fixtures::write_file(opener, std::string("#!/bin/sh\n") + c.opener + "\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    AppHandle app;
    app.state = std::make_shared<AppState>();
    app.data_dir = dir / "data";
    use_system_services(app, {.program = "/usr/bin/quivo", .opener = opener.string()});
    const Answer answer = answer_of(launch_result(app, 1, "Name", c.target, c.category));
    EXPECT_FALSE(answer.ok) << c.opener;
    // For the first case the text must begin with "启动失败: ", the opener's path and "failed to open
    // devmgmt.msc (exit status 2)".
    EXPECT_TRUE(answer.text.starts_with("启动失败: " + opener.string() + " " + c.answer))
        << answer.text;
  }
}

}  // namespace
}  // namespace quivo
