// The tray icon inside a real tray host (trayer), clicked with xdotool.
#include <thread>

#include "harness.hpp"

namespace fwtest {
namespace {

std::string describe(const fw::TrayIconEvent& e) {
  std::string text = e.kind == fw::TrayIconEventKind::Click ? "click" : "other";
  text += e.button == fw::MouseButton::Left    ? " left"
          : e.button == fw::MouseButton::Right ? " right"
                                               : " middle";
  text += e.button_state == fw::MouseButtonState::Down ? " down" : " up";
  return text;
}

TEST(Tray, LeftAndRightClicksUnderATrayHost) {
  ChildProcess trayer({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                       "--width", "64", "--heighttype", "pixel", "--height", "32"});
  ASSERT_GT(trayer.pid(), 0);
  TestApp t;
  std::mutex mutex;
  std::vector<std::string> events;
  const auto seen = [&] {
    std::lock_guard lock(mutex);
    return events;
  };
  t.run([&](fw::App app) {
    fw::TrayIconOptions options;
    options.id = "main";
    options.tooltip = "易跃 Quivo";
    options.menu_on_left_click = false;
    options.menu = fw::Menu{{{"settings", "设置", true, ""}, {"quit", "退出", true, "Ctrl+Q"}}};
    auto tray = app.create_tray_icon(options);
    ASSERT_TRUE(tray) << tray.error();
    EXPECT_FALSE(app.create_tray_icon(options)) << "a second icon with the same id";
    ASSERT_TRUE(app.tray_by_id("main"));
    EXPECT_FALSE(app.tray_by_id("other"));
    ASSERT_TRUE(tray->on_event([&](const fw::TrayIconEvent& e) {
      EXPECT_TRUE(app.on_main_thread());
      EXPECT_EQ(e.id, "main");
      std::lock_guard lock(mutex);
      events.push_back(describe(e));
    }));
    app.on_menu_event([&](const fw::App&, const fw::MenuEvent& e) {
      std::lock_guard lock(mutex);
      events.push_back("menu " + e.id);
    });

    // Wait until the tray host has laid the icon out (the same place twice in a row).
    fw::Rect rect;
    ASSERT_TRUE(eventually([&] {
      auto geometry = tray->geometry();
      if (!geometry || geometry->width <= 0) return false;
      const bool settled =
          geometry->x == rect.x && geometry->width == rect.width && geometry->height == rect.height;
      rect = *geometry;
      std::this_thread::sleep_for(100ms);
      return settled;
    })) << "the icon never showed in the tray";
    const std::string at =
        std::to_string(rect.x + rect.width / 2) + " " + std::to_string(rect.y + rect.height / 2);

    // Left click: down and up; no menu (keys typed next reach nothing). A menu that would
    // open shows within this pause (nothing to wait for where nothing should happen).
    ASSERT_EQ(std::system(("xdotool mousemove " + at + " click 1").c_str()), 0);
    ASSERT_TRUE(eventually([&] { return seen().size() >= 2; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(popup_menu_shown());
    ASSERT_EQ(std::system("xdotool key Down Return"), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(seen(), (std::vector<std::string>{"click left down", "click left up"}));

    // Right click: down and up, then the menu opens; Down + Return choose its first item once
    // the menu is on the screen.
    ASSERT_EQ(std::system(("xdotool mousemove " + at + " click 3").c_str()), 0);
    ASSERT_TRUE(eventually([&] { return seen().size() >= 4; }));
    ASSERT_TRUE(eventually(popup_menu_shown)) << "the menu never showed";
    ASSERT_EQ(std::system("xdotool key Down Return"), 0);
    ASSERT_TRUE(eventually([&] { return seen().size() >= 5; }));
    EXPECT_EQ(seen(),
              (std::vector<std::string>{"click left down", "click left up", "click right down",
                                        "click right up", "menu settings"}));
    ASSERT_TRUE(eventually([] { return !popup_menu_shown(); }));

    // Hidden, the icon leaves the tray: clicks at its place reach nothing.
    const std::uint64_t icon_window = window_at(rect.x + rect.width / 2, rect.y + rect.height / 2);
    ASSERT_TRUE(tray->set_visible(false));
    EXPECT_FALSE(tray->geometry());
    ASSERT_TRUE(eventually([&] {
      return window_at(rect.x + rect.width / 2, rect.y + rect.height / 2) != icon_window;
    })) << "the icon stayed in the tray";
    ASSERT_EQ(std::system(("xdotool mousemove " + at + " click 1").c_str()), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(seen().size(), 5u);
    ASSERT_TRUE(app.remove_tray_by_id("main"));
    EXPECT_FALSE(app.tray_by_id("main"));
    EXPECT_FALSE(tray->set_visible(true));
  });
}

TEST(Tray, MenuWithABadAcceleratorIsRefused) {
  TestApp t;
  t.run([&](fw::App app) {
    fw::TrayIconOptions options;
    options.id = "main";
    options.menu = fw::Menu{{{"quit", "退出", true, "Ctrl+"}}};
    auto tray = app.create_tray_icon(options);
    ASSERT_FALSE(tray);
    EXPECT_EQ(tray.error(), "invalid accelerator Ctrl+ of menu item quit");
    EXPECT_FALSE(app.tray_by_id("main"));
  });
}

}  // namespace
}  // namespace fwtest
