// The application handle: folders, shared state, the log route and the dialog service.
#include <glib.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <thread>

#include "harness.hpp"

namespace fwtest {
namespace {

struct Counter {
  int value = 0;
};
struct Label {
  std::string text;
};

TEST(App, SharedStateIsOneValuePerType) {
  // The second Counter is refused by build(), not by manage(), so the chain completes and the
  // error is read from the result.
  fw::Builder twice;
  twice.manage(std::make_shared<Counter>()).manage(std::make_shared<Counter>());
  auto refused = twice.build({});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("registered twice"), std::string::npos) << refused.error();

  auto counter = std::make_shared<Counter>(Counter{41});
  fw::Builder builder;
  builder.manage(counter).manage(std::make_shared<Label>(Label{"易跃"}));
  // The hook raises the value from 41 to 42 through app.state and asks for the exit at once, so
  // run() below returns 0 without any window or page.
  builder.setup([](const fw::App& app) -> quivo::Result<void> {
    app.state<Counter>()->value += 1;
    app.exit(0);
    return {};
  });
  fw::Context context;
  context.info = {"Test", "1.0.0", "com.example.quivo-framework-test", "quivo", "__QUIVO__"};
  auto built = builder.build(std::move(context));
  ASSERT_TRUE(built) << built.error();
  const fw::App app = built->handle();
  // Pointers are compared here: the app hands out the very object given to manage(), which is why
  // the increment shows in `counter` after the run.
  EXPECT_EQ(app.state<Counter>(), counter);
  EXPECT_EQ(app.state<Label>()->text, "易跃");
  // Nothing was registered for std::string; looking up such a type gives null.
  EXPECT_EQ(app.state<std::string>(), nullptr);
  EXPECT_EQ(built->run(), 0);
  EXPECT_EQ(counter->value, 42);
}

TEST(App, FoldersFollowXdgAndTheIdentifier) {
  TestApp t;
  t.run([&](fw::App app) {
    // A std::string cannot be built from a null pointer, so both variables must be set before the
    // test program starts.
    const std::string config = getenv("XDG_CONFIG_HOME");
    const std::string data = getenv("XDG_DATA_HOME");
    EXPECT_EQ(app.config_dir().value(), config + "/com.example.quivo-framework-test");
    EXPECT_EQ(app.data_dir().value(), data + "/com.example.quivo-framework-test");
    EXPECT_EQ(app.info().version, "1.2.3");
  });
  // Unset or relative: the home folder's defaults.
  const std::string saved = getenv("XDG_CONFIG_HOME");
  // The environment belongs to the whole process. The old value was copied into `saved` because
  // setenv may invalidate the pointer that getenv gave, and it is put back after the run for the
  // tests that follow.
  setenv("XDG_CONFIG_HOME", "relative/path", 1);
  const std::string home = getenv("HOME");
  TestApp u;
  u.run([&](fw::App app) {
    EXPECT_EQ(app.config_dir().value(), home + "/.config/com.example.quivo-framework-test");
  });
  setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST(App, GlibLogRecordsReachTheFrameworkLogger) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto logger = std::make_shared<spdlog::logger>("quivo_framework", sink);
  // Name, level and text, joined by bars; the formatter adds the newline that the expected line
  // below ends with.
  logger->set_pattern("%n|%l|%v");
  fw::set_logger(logger);
  TestApp t;
  t.run([&](fw::App) {
    g_log_structured("Quivo-Test", G_LOG_LEVEL_WARNING, "MESSAGE", "a warning from %s", "GLib");
    g_log_structured("Quivo-Test", G_LOG_LEVEL_DEBUG, "MESSAGE", "a debug line");
  });
  fw::set_logger(nullptr);
  const auto lines = sink->last_formatted();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "quivo_framework|warning|Quivo-Test: a warning from GLib\n"),
            lines.end());
  for (const auto& line : lines) EXPECT_EQ(line.find("a debug line"), std::string::npos) << line;
}

TEST(App, DialogServiceShowsAMessageAndAnswersTheButton) {
  TestApp t;
  t.windows = {TestApp::window("box", true)};
  t.allowed = {"plugin:dialog|message"};
  t.services.push_back(fw::dialog_service());
  t.pages["box"] = R"JS(
    report('asked', await outcome(request('plugin:dialog|message',
        { title: 'Quivo dialog test', message: '易跃', kind: 'warning', buttons: 'OkCancel' })));
  )JS";
  t.run([&](fw::App) {
    std::string id;
    // The dialog appears some time after the page's request, so the search is repeated until
    // xdotool prints an id.
    ASSERT_TRUE(eventually([&] {
      id = capture("xdotool search --name 'Quivo dialog test' 2>/dev/null | head -n 1");
      return !id.empty();
    }));
    // capture() keeps the newline after the id; left in, it would split the next shell command in
    // two.
    id.pop_back();
    // --sync waits for the focus to arrive, so that Escape goes to the dialog and not to the
    // page's window.
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + id + " key Escape").c_str()), 0);
    auto asked = t.inbox.wait("box", "asked");
    ASSERT_TRUE(asked);
    EXPECT_EQ((*asked)["value"], "Cancel");
  });
}

}  // namespace
}  // namespace fwtest
