// Global shortcuts grabbed on the X server, pressed with xdotool.
#include <thread>

#include "harness.hpp"
// After gtest: Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace fwtest {
namespace {

struct Presses {
  std::mutex mutex;
  std::vector<std::string> seen;
  fw::ShortcutHandler handler(const fw::App& app) {
    return [this, app](const quivo::ParsedHotkey&, const fw::ShortcutEvent& e) {
      EXPECT_TRUE(app.on_main_thread());
      std::lock_guard lock(mutex);
      seen.push_back(e.state == fw::ShortcutState::Pressed ? "pressed" : "released");
    };
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(seen, {});
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
};

void xdotool(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0);
}

TEST(Hotkey, AltSpaceReachesTheHandlerOncePerPress) {
  TestApp t;
  t.services.push_back(fw::global_shortcut_service());
  Presses presses;
  const std::vector<std::string> one{"pressed", "released"};
  t.run([&](fw::App app) {
    const quivo::ParsedHotkey alt_space{quivo::kModAlt, quivo::Key::Space};
    auto shortcuts = app.global_shortcuts();
    ASSERT_TRUE(shortcuts.register_hotkey(alt_space, presses.handler(app)));
    EXPECT_TRUE(shortcuts.is_registered(alt_space));
    EXPECT_FALSE(shortcuts.register_hotkey(alt_space, presses.handler(app)));

    // Plain, with NumLock on, with CapsLock on: each press once, each release once.
    for (const char* lock : {"", "Num_Lock", "Caps_Lock"}) {
      if (*lock) xdotool(std::string("key ") + lock);
      xdotool("key alt+space");
      xdotool("key alt+space");
      if (*lock) xdotool(std::string("key ") + lock);
      ASSERT_TRUE(eventually([&] { return presses.size() >= 4; })) << lock;
      EXPECT_EQ(presses.take(),
                (std::vector<std::string>{"pressed", "released", "pressed", "released"}))
          << lock;
    }

    // Held down well past the key repeat delay: still one press.
    xdotool("keydown alt+space");
    std::this_thread::sleep_for(1500ms);
    xdotool("keyup space");
    xdotool("keyup alt");
    ASSERT_TRUE(eventually([&] { return presses.size() >= 2; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(presses.take(), one);

    // Space alone, or with another modifier, is not the shortcut.
    xdotool("key space ctrl+alt+space");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(presses.size(), 0u);

    ASSERT_TRUE(shortcuts.unregister_all());
    EXPECT_FALSE(shortcuts.is_registered(alt_space));
    xdotool("key alt+space");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(presses.size(), 0u);
    EXPECT_TRUE(shortcuts.unregister_all()) << "a second unregistration finds nothing and is fine";
  });
}

TEST(Hotkey, ACombinationHeldByAnotherClientIsAnError) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode k = XKeysymToKeycode(other, XK_k);
  XGrabKey(other, k, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);

  TestApp t;
  t.services.push_back(fw::global_shortcut_service());
  t.run([&](fw::App app) {
    const quivo::ParsedHotkey taken{quivo::kModControl | quivo::kModAlt, quivo::Key::K};
    auto result = app.global_shortcuts().register_hotkey(taken, [](auto&&...) {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the shortcut Ctrl+Alt+k is already taken by another application");
    EXPECT_FALSE(app.global_shortcuts().is_registered(taken));
    // A free combination still registers.
    EXPECT_TRUE(app.global_shortcuts().register_hotkey(
        {quivo::kModControl | quivo::kModAlt, quivo::Key::J}, [](auto&&...) {}));
  });
  XCloseDisplay(other);
}

TEST(Hotkey, WithoutTheServiceRegistrationFails) {
  TestApp t;
  t.run([&](fw::App app) {
    auto result = app.global_shortcuts().register_hotkey({quivo::kModAlt, quivo::Key::Space},
                                                         [](auto&&...) {});
    EXPECT_EQ(result.error(), "the global-shortcut service is not registered");
  });
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

// The launcher's road: the hotkey shows and focuses a hidden window, and typed keys reach its page.
TEST(Hotkey, ShowsAndFocusesAWindowWhosePageThenGetsTheKeys) {
  TestApp t;
  t.services.push_back(fw::global_shortcut_service());
  fw::WindowDefinition box = TestApp::window("box");
  box.decorations = false;
  box.always_on_top = true;
  box.skip_taskbar = true;
  box.center = true;
  t.windows = {box};
  t.pages["box"] = R"JS(
    const input = document.createElement('input');
    document.body.appendChild(input);
    input.focus();
    input.addEventListener('input', () => {
      if (input.value.length === 5) report('typed', { value: input.value });
    });
    report('ready');
  )JS";
  t.run([&](fw::App app) {
    ASSERT_TRUE(t.inbox.wait("box", "ready"));
    auto registered = app.global_shortcuts().register_hotkey(
        {quivo::kModAlt, quivo::Key::Space},
        [app](const quivo::ParsedHotkey&, const fw::ShortcutEvent& e) {
          if (e.state != fw::ShortcutState::Pressed) return;
          auto box = app.window("box");
          (void)box->show();
          (void)box->set_focus();
          (void)box->center();
        });
    ASSERT_TRUE(registered) << registered.error();
    xdotool("key alt+space");
    ASSERT_TRUE(eventually([&] { return app.window("box")->is_visible().value(); }));
    std::this_thread::sleep_for(300ms);
    xdotool("type --delay 20 quivo");
    auto typed = t.inbox.wait("box", "typed");
    ASSERT_TRUE(typed);
    EXPECT_EQ((*typed)["value"], "quivo");
  });
}

}  // namespace
}  // namespace fwtest
