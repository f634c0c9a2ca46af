// The shell's window control, toggle shortcut, tray handlers and settings window working on the
// real framework (under a virtual X server, no window manager). A small box page reports every
// "toggle-box" it hears; a driver thread works the application through its handle.
#include <glib.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config.hpp"
#include "core/hotkey.hpp"
#include "core/logging.hpp"
#include "foreign_grab.hpp"
#include "framework/app.hpp"
#include "framework/logging.hpp"
#include "shell/framework_log.hpp"
#include "shell/hotkey_keys.hpp"
#include "shell/names.hpp"
#include "shell/orderly_end.hpp"
#include "shell/shortcuts.hpp"
#include "shell/tray.hpp"
#include "shell/window_control.hpp"

namespace quivo::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The page sends its ready report only after the listen request has resolved and the handler is
// attached. The driver waits for that report, so the first toggle-box event cannot be missed.
constexpr const char* kBoxPage = R"(<!doctype html><html><head><meta charset="utf-8"><script>
const q = window.__QUIVO__;
const report = (payload) => q.post({ kind: 'invoke', cmd: 'report', payload });
q.post({ kind: 'request', name: 'plugin:event|listen', payload: { event: 'toggle-box' } })
  .then(() => {
    q.on('toggle-box', (visible) => report({ visible }));
    return report({ ready: true });
  });
</script></head><body>box</body></html>)";

// What the box page heard, in order.
class Reports {
 public:
  // Called from the command handler while the driver thread waits in next(). The inner block
  // releases the mutex before the notification, so the woken reader does not run straight into a
  // held lock.
  void push(json report) {
    {
      std::lock_guard lock(mutex_);
      reports_.push_back(std::move(report));
    }
    changed_.notify_all();
  }
  // The next report, or nullopt after the timeout.
  std::optional<json> next(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    // The predicate covers both a report that was queued before the wait began and a spurious
    // wake-up; only a queue still empty at the timeout gives nullopt.
    if (!changed_.wait_for(lock, timeout, [&] { return !reports_.empty(); })) return std::nullopt;
    json front = std::move(reports_.front());
    reports_.pop_front();
    return front;
  }
  // Unwraps {"visible": true} to true. A report of another shape is returned whole, so a failed
  // comparison prints what really arrived, and a timeout stays nullopt.
  std::optional<json> next_visibility() {
    auto report = next();
    if (report && report->contains("visible")) return (*report)["visible"];
    return report;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<json> reports_;
};

// Collects the log lines of the program (no colours) while a test runs.
class LogCapture {
 public:
  LogCapture() {
    // The sink writes into stream_ by reference, which is why lines() and clear() can work on the
    // stream directly.
    install_log_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_),
                     {{"", spdlog::level::info}}, false);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(stream_.str());
    // The level is found by skipping the whole run of spaces after the time stamp, so the expected
    // lines in the tests do not depend on how the level is padded.
    for (std::string line; std::getline(in, line);) {
      // Drop the time stamp: "2024-...Z  INFO target: message" -> "INFO target: message".
      const auto start = line.find_first_not_of(' ', line.find(' '));
      result.push_back(line.substr(start));
    }
    return result;
  }
  void clear() { stream_.str(""); }

 private:
  std::ostringstream stream_;
};

// Runs one application per test. The event loop occupies the test's own thread inside run(), while
// the driver works from a second thread; `reports` carries what the page heard from the one to the
// other, and `state` is the same object the shell's handlers get through the builder.
struct ShellApp {
  Reports reports;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  // Set by a driver that ended the program itself: no second exit request then.
  std::atomic<bool> ended{false};

  // Builds the application with the shell's window-event handler and the global-shortcut
  // service, runs `driver` on its own thread once the box page listens, and returns the loop's
  // exit code. The driver may end the program itself; otherwise it exits with 0.
  int run(const std::function<void(const fw::App&)>& driver) {
    fw::Builder builder;
    builder.service(fw::global_shortcut_service());
    builder.manage(state);
    builder.on_window_event(on_window_event);
    builder.on_command(
        [this](const fw::App&, const fw::PageCommand& call, const fw::PageResponder& responder) {
          // Returning false leaves any other command unclaimed by this handler.
          if (call.name != "report") return false;
          reports.push(json::parse(call.payload));
          responder.resolve("null");
          return true;
        });
    // Declared outside the setup callback so that run() can join it after the loop has ended.
    std::thread driver_thread;
    builder.setup([&](const fw::App& app) -> Result<void> {
      // The handle is captured by copy because the thread goes on after the setup callback has
      // returned. The rest is captured by reference, which holds because run() joins the thread
      // before its locals go away.
      driver_thread = std::thread([&, app] {
        // Loading the page gets 30 s, against the 10 s that next() allows a single report by
        // default. On a timeout the driver is skipped but the exit request below still goes out,
        // so the test fails instead of hanging in the loop.
        const auto ready = reports.next(30s);
        EXPECT_TRUE(ready && ready->value("ready", false)) << "the box page did not load";
        if (ready) driver(app);
        if (!ended) app.exit(0);
      });
      return {};
    });

    fw::Context context;
    context.info = {"Quivo shell test", "1.0.0", "com.pemrow.quivo-shell-test", "quivo",
                    "__QUIVO__"};
    fw::WindowDefinition box;
    box.label = std::string(kBoxLabel);
    box.url = "box.html";
    box.width = 600;
    box.height = 400;
    // The box starts hidden, so the first toggle in a test shows it and the second hides it.
    box.visible = false;
    box.decorations = false;
    context.windows.push_back(box);
    // Listening is the one request this page needs; its reports arrive as commands at the handler
    // registered above.
    context.permissions = [](std::string_view request, std::string_view, std::string_view) {
      return request == "plugin:event|listen";
    };
    context.assets = [](std::string_view path) {
      fw::AssetResponse response;
      if (path == "/box.html" || path == "/index.html") {
        response.content_type = "text/html";
        response.body = kBoxPage;
      } else {
        response.status = 404;
        response.content_type = "text/plain";
      }
      return response;
    };
    auto built = builder.build(std::move(context));
    if (!built) {
      ADD_FAILURE() << built.error();
      // The tests expect an exit code of 0, so -1 makes their own check fail as well.
      return -1;
    }
    const int code = built->run(on_run_event);
    // The thread exists only if the setup callback ran, and joining a thread that was never
    // started would throw.
    if (driver_thread.joinable()) driver_thread.join();
    return code;
  }
};

// Gives false for a hidden box, a missing box and a failed query alike. A test that needs the
// window to still exist has to check app.window() separately.
bool box_visible(const fw::App& app) {
  const auto box = app.window(kBoxLabel);
  if (!box) return false;
  const auto visible = box->is_visible();
  return visible.ok() && *visible;
}

TEST(WindowControl, EveryShowAndHideOfTheShellTellsThePage) {
  ShellApp shell;
  const int code = shell.run([&](const fw::App& app) {
    toggle_box(app);
    EXPECT_TRUE(box_visible(app));
    EXPECT_EQ(shell.reports.next_visibility(), json(true));
    toggle_box(app);
    EXPECT_FALSE(box_visible(app));
    EXPECT_EQ(shell.reports.next_visibility(), json(false));

    // A close request of the box is refused: the window stays, hidden, and the page hears it.
    toggle_box(app);
    EXPECT_EQ(shell.reports.next_visibility(), json(true));
    // A failed ASSERT here returns from the driver lambda only; the thread then still asks the
    // application to exit, so the loop ends.
    ASSERT_TRUE(app.window(kBoxLabel)->close().ok());
    ASSERT_TRUE(app.window(kBoxLabel).has_value());
    EXPECT_FALSE(box_visible(app));
    EXPECT_EQ(shell.reports.next_visibility(), json(false));
  });
  EXPECT_EQ(code, 0);
}

TEST(WindowControl, OnlyAPressOrALeftButtonReleaseToggles) {
  ShellApp shell;
  const int code = shell.run([&](const fw::App& app) {
    const fw::Hotkey hotkey = framework_hotkey(ParsedHotkey{kModAlt, Key::Space});
    // The release is tried first, on a hidden box: if it counted as a toggle, the box would show
    // here and the press would hide it again.
    on_toggle_box_shortcut(app, hotkey, fw::ShortcutEvent{fw::ShortcutState::Released});
    EXPECT_FALSE(box_visible(app));
    on_toggle_box_shortcut(app, hotkey, fw::ShortcutEvent{fw::ShortcutState::Pressed});
    EXPECT_TRUE(box_visible(app));

    using Kind = fw::TrayIconEventKind;
    using Button = fw::MouseButton;
    using State = fw::MouseButtonState;
    struct Case {
      Kind kind;
      Button button;
      State state;
    };
    // The press above left the box visible, so an event that wrongly toggled would hide it and
    // fail the check in the loop. Each entry differs from Click, Left, Up in at least one field.
    const Case ignored[] = {
        {Kind::Click, Button::Left, State::Down}, {Kind::Click, Button::Right, State::Up},
        {Kind::Click, Button::Middle, State::Up}, {Kind::DoubleClick, Button::Left, State::Up},
        {Kind::Enter, Button::Left, State::Up},   {Kind::Move, Button::Left, State::Up},
        {Kind::Leave, Button::Left, State::Up},
    };
    for (const Case& c : ignored) {
      fw::TrayIconEvent event;
      event.kind = c.kind;
      event.button = c.button;
      event.button_state = c.state;
      on_tray_icon_event(app, event);
      EXPECT_TRUE(box_visible(app)) << "event kind " << static_cast<int>(c.kind);
    }
    // A default event already is the one combination that toggles, which is why the loop above
    // sets all three fields. That it hides the box proves the handler was working while it ignored
    // the others.
    fw::TrayIconEvent release;  // Click, Left, Up
    on_tray_icon_event(app, release);
    EXPECT_FALSE(box_visible(app));
  });
  EXPECT_EQ(code, 0);
}

TEST(ToggleShortcut, RegistersTheStoredTextAndLogsAsConfigured) {
  ShellApp shell;
  LogCapture log;
  // Another program holds Ctrl+Alt+F12.
  ForeignGrab foreign(kModControl | kModAlt, "F12");
  // The grab must be in place before the shortcut is registered and must last through the whole
  // run, or the Ctrl+Alt+F12 case would succeed.
  ASSERT_TRUE(foreign.ok());
  const int code = shell.run([&](const fw::App& app) {
    struct Case {
      std::string text;
      bool result;
      std::vector<std::string> lines;
      std::optional<ParsedHotkey> registered;
    };
    // The result is false only when the registration itself is refused. An empty text and the
    // incomplete "Alt+" register nothing, log nothing and still give true. The log shows the text
    // as stored, not as parsed: " alt + space " keeps its outer spaces, hence the two spaces after
    // the colon.
    const Case cases[] = {
        {"Alt+Space",
         true,
         {"INFO quivo_lib::shortcuts: Registered toggle_box: Alt+Space"},
         ParsedHotkey{kModAlt, Key::Space}},
        {" alt + space ",
         true,
         {"INFO quivo_lib::shortcuts: Registered toggle_box:  alt + space "},
         ParsedHotkey{kModAlt, Key::Space}},
        {"", true, {}, std::nullopt},
        {"Alt+", true, {}, std::nullopt},
        {"Ctrl+Alt+F12",
         false,
         {"WARN quivo_lib::shortcuts: Failed to register toggle_box shortcut: the shortcut "
          "Ctrl+Alt+F12 is already taken by another application"},
         std::nullopt},
    };
    const auto shortcuts = app.global_shortcuts();
    const ParsedHotkey alt_space{kModAlt, Key::Space};
    for (const Case& c : cases) {
      log.clear();
      // register_toggle_box takes its text from the shared state, so each case is set there
      // instead of being passed in.
      lock_state(*shell.state)->shortcuts.toggle_box = c.text;
      EXPECT_EQ(register_toggle_box(app), c.result) << c.text;
      EXPECT_EQ(log.lines(), c.lines) << c.text;
      // Whatever was registered before is gone.
      EXPECT_EQ(shortcuts.is_registered(framework_hotkey(alt_space)), c.registered == alt_space)
          << c.text;
    }

    // The last case left nothing registered, so a shortcut is set up again for
    // unregister_shortcuts to remove.
    lock_state(*shell.state)->shortcuts.toggle_box = "Alt+Space";
    ASSERT_TRUE(register_toggle_box(app));
    // Drops the "Registered" line of the call above, so that the empty log checked below speaks
    // for unregister_shortcuts alone.
    log.clear();
    unregister_shortcuts(app);
    EXPECT_FALSE(shortcuts.is_registered(framework_hotkey(alt_space)));
    EXPECT_TRUE(log.lines().empty());
  });
  EXPECT_EQ(code, 0);
}

TEST(TrayMenu, SettingsWindowIsOpenedOnceAndQuitEndsWithZero) {
  ShellApp shell;
  LogCapture log;
  const int code = shell.run([&](const fw::App& app) {
    EXPECT_TRUE(build_tray_menu(app).ok()) << "no tray icon: nothing to do";
    EXPECT_FALSE(main_tray(app).has_value());

    on_tray_menu_event(app, fw::MenuEvent{"no-such-item"});
    EXPECT_FALSE(app.window(kSettingsLabel).has_value());
    on_tray_menu_event(app, fw::MenuEvent{std::string(kMenuSettingsId)});
    // The second choice must find the window the first one opened; the count below would be 2 if
    // it made another.
    on_tray_menu_event(app, fw::MenuEvent{std::string(kMenuSettingsId)});
    const auto windows = app.windows();
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [](const fw::Window& w) { return w.label() == kSettingsLabel; }),
              1);
    const auto settings = app.window(kSettingsLabel);
    ASSERT_TRUE(settings.has_value());
    EXPECT_TRUE(settings->is_visible().value());
    // Closing settings is not refused; the box stays hidden.
    ASSERT_TRUE(settings->close().ok());
    // The opposite of the box, whose close request only hides it: here the window itself has to be
    // gone.
    EXPECT_FALSE(app.window(kSettingsLabel).has_value());
    EXPECT_FALSE(box_visible(app));

    lock_state(*shell.state)->shortcuts.toggle_box = "Alt+Space";
    ASSERT_TRUE(register_toggle_box(app));
    // The Quit item ends the loop by itself. With `ended` set, run() sends no app.exit(0) of its
    // own, so the exit code of 0 checked below comes from the quit path.
    shell.ended = true;
    on_tray_menu_event(app, fw::MenuEvent{std::string(kMenuQuitId)});
    // Checked as soon as the handler has returned: quitting must give the key back as part of the
    // call, not at some later point.
    EXPECT_FALSE(
        app.global_shortcuts().is_registered(framework_hotkey(ParsedHotkey{kModAlt, Key::Space})));
  });
  EXPECT_EQ(code, 0);
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("WARN"), std::string::npos) << line;
  }
}

// The framework's records, GLib's among them, are lines of the program's log under the
// framework's target and filter.
TEST(FrameworkLog, RecordsGoThroughTheProgramsLog) {
  ShellApp shell;
  LogCapture log;
  route_framework_log();
  const int code = shell.run([&](const fw::App&) {
    g_log_structured("Quivo-Test", G_LOG_LEVEL_WARNING, "MESSAGE", "a warning from %s", "GLib");
    g_log_structured("Quivo-Test", G_LOG_LEVEL_DEBUG, "MESSAGE", "a debug line");
  });
  // Takes the framework's logger out again before the captured lines are read, so the route does
  // not reach beyond this test.
  fw::set_logger(nullptr);
  EXPECT_EQ(code, 0);
  const auto lines = log.lines();
  // "Quivo-Test" is GLib's log domain. It becomes part of the message, while the target is the
  // framework's for every such record.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "WARN quivo_framework: Quivo-Test: a warning from GLib"),
            lines.end());
  for (const std::string& line : lines) EXPECT_EQ(line.find("a debug line"), std::string::npos);
}

}  // namespace
}  // namespace quivo::shell
