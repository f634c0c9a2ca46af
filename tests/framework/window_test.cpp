// Windows as the X server sees them, and windows by label through the handle.
#include <regex>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace fwtest {
namespace {

std::string xprop(std::uint64_t id) {
  return capture("xprop -id " + std::to_string(id));
}
std::string xwininfo(std::uint64_t id) {
  return capture("xwininfo -id " + std::to_string(id));
}

int field(const std::string& text, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(name + ":\\s*(-?\\d+)"))) return -1;
  return std::stoi(m[1]);
}

TEST(Window, FramelessBoxAsXReportsIt) {
  TestApp t;
  fw::WindowDefinition box = TestApp::window("box");
  box.width = 600;
  box.height = 400;
  box.center = true;
  box.resizable = false;
  box.transparent = true;
  box.decorations = false;
  box.always_on_top = true;
  box.skip_taskbar = true;
  box.shadow = false;
  t.windows = {box};
  t.pages["box"] = "report('loaded');";

  t.run([&](fw::App app) {
    auto window = app.window("box");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->is_visible().value(), false);
    const auto id = window->native_id().value();
    ASSERT_NE(id, 0u);
    // Drawn once outside the screen while its page loads, then unmapped until shown.
    ASSERT_TRUE(t.inbox.wait("box", "loaded"));
    EXPECT_TRUE(eventually(
        [&] { return xwininfo(id).find("Map State: IsUnMapped") != std::string::npos; }));
    EXPECT_EQ(window->is_visible().value(), false);

    ASSERT_TRUE(window->show());
    EXPECT_EQ(window->is_visible().value(), true);
    ASSERT_TRUE(eventually([&] { return xwininfo(id).find("IsViewable") != std::string::npos; }));
    const std::string info = xwininfo(id);
    EXPECT_EQ(field(info, "Width"), 600);
    EXPECT_EQ(field(info, "Height"), 400);
    EXPECT_EQ(field(info, "Depth"), 32);  // the RGBA visual of a transparent window
    // Centred on the 1280 x 800 screen of the test server.
    EXPECT_EQ(field(info, "Absolute upper-left X"), (1280 - 600) / 2);
    EXPECT_EQ(field(info, "Absolute upper-left Y"), (800 - 400) / 2);

    const std::string props = xprop(id);
    EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
    // Motif hints: flags has decorations (2), decorations 0.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        props, m, std::regex(R"(_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (\S+), (\S+), (\S+))")))
        << props;
    EXPECT_NE(std::stoul(m[1].str(), nullptr, 16) & 2, 0u);
    EXPECT_EQ(std::stoul(m[3].str(), nullptr, 16), 0u);
    // Not resizable: the size hints pin the size.
    EXPECT_NE(props.find("program specified minimum size: 600 by 400"), std::string::npos);
    EXPECT_NE(props.find("program specified maximum size: 600 by 400"), std::string::npos);

    ASSERT_TRUE(window->hide());
    EXPECT_EQ(window->is_visible().value(), false);
  });
}

TEST(Window, CreatedAtRunTimeWithMinimumSize) {
  TestApp t;
  t.pages["settings"] = "report('loaded');";
  t.run([&](fw::App app) {
    fw::WindowDefinition d = TestApp::window("settings", true);
    d.width = 660;
    d.height = 520;
    d.min_size = fw::Size{540, 420};
    d.center = true;
    auto created = app.create_window(d);
    ASSERT_TRUE(created) << created.error();
    EXPECT_FALSE(app.create_window(d)) << "a second window with the same label";
    EXPECT_TRUE(t.inbox.wait("settings", "loaded"));
    const auto id = created->native_id().value();
    ASSERT_TRUE(eventually([&] { return xwininfo(id).find("IsViewable") != std::string::npos; }));
    const std::string info = xwininfo(id);
    EXPECT_EQ(field(info, "Width"), 660);
    EXPECT_EQ(field(info, "Height"), 520);
    const std::string props = xprop(id);
    EXPECT_NE(props.find("program specified minimum size: 540 by 420"), std::string::npos) << props;
    EXPECT_EQ(props.find("_NET_WM_STATE_ABOVE"), std::string::npos);
    EXPECT_NE(props.find("WM_NAME(UTF8_STRING) = \"test settings\""), std::string::npos);
  });
}

TEST(Window, HandleCallsFromAnotherThreadRunInOrder) {
  TestApp t;
  t.windows = {TestApp::window("a")};
  t.pages["a"] = "";
  std::optional<fw::Window> kept;
  t.run([&](fw::App app) {
    auto window = app.window("a");
    ASSERT_TRUE(window);
    EXPECT_FALSE(app.on_main_thread());
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(window->show());
      ASSERT_EQ(window->is_visible().value(), true);
      ASSERT_TRUE(window->hide());
      ASSERT_EQ(window->is_visible().value(), false);
    }
    EXPECT_FALSE(app.window("nope"));
    ASSERT_EQ(app.windows().size(), 1u);
    kept = window;
  });
  // After the loop the handle answers with an error instead of waiting.
  ASSERT_TRUE(kept);
  std::string error;
  std::thread([&] { error = kept->show().error(); }).join();
  EXPECT_EQ(error, "the event loop has ended");
}

TEST(Window, CallbacksForThePageRunOnceItIsReadyInTheirOrder) {
  // Under a window manager, which keeps the frames of the windows it manages: a window shown and
  // centred right as it leaves its drawing outside the screen is measured by itself, not by the
  // frame it just left. Several windows, as it shows on some of them only.
  ChildProcess window_manager({"openbox", "--config-file", "/dev/null"});
  ASSERT_TRUE(eventually([] {
    return capture("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
  }));
  TestApp t;
  const std::vector<std::string> labels = {"a", "b", "c", "d", "e", "f"};
  for (const auto& label : labels) {
    fw::WindowDefinition definition = TestApp::window(label);  // hidden: drawn outside first
    definition.decorations = false;
    t.windows.push_back(definition);
    t.pages[label] = "report('script');";
  }
  t.run([&](fw::App app) {
    // Asked for while the pages still load; the second one shows and centres its window, as the
    // wake-up of a second start does that came before the page was ready.
    for (const auto& label : labels) {
      auto window = app.window(label);
      ASSERT_TRUE(window);
      ASSERT_TRUE(window->when_page_ready([&, label] {
        t.inbox.push(label, {{"kind", "first"}});
      }));
      ASSERT_TRUE(window->when_page_ready([&, label, w = *window] {
        t.inbox.push(label, {{"kind", "second"}});
        (void)w.show();
        (void)w.center();
      }));
    }
    for (const auto& label : labels) {
      SCOPED_TRACE(label);
      ASSERT_TRUE(t.inbox.wait(label, "second"));
      std::vector<std::string> kinds;
      for (const auto& [window, report] : t.inbox.all()) {
        if (window == label) kinds.push_back(report["kind"]);
      }
      // The page had run its script before; the callbacks ran in their order.
      EXPECT_EQ(kinds, (std::vector<std::string>{"script", "first"}));
      const auto id = app.window(label)->native_id().value();
      EXPECT_TRUE(eventually([&] {
        const std::string info = xwininfo(id);
        return info.find("IsViewable") != std::string::npos &&
               field(info, "Absolute upper-left X") == (1280 - 320) / 2 &&
               field(info, "Absolute upper-left Y") == (800 - 240) / 2;
      })) << xwininfo(id);
    }
    // Once the page is ready, a callback runs at once.
    bool ran = false;
    ASSERT_TRUE(app.window("a")->when_page_ready([&] { ran = true; }));
    EXPECT_TRUE(ran);
  });
}

}  // namespace
}  // namespace fwtest
