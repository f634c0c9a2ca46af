// Global shortcuts grabbed on the X server, pressed with xdotool.
#include <thread>

#include "harness.hpp"
// After gtest: Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fwtest {
namespace {

// The handler runs on the application's main thread while the driver thread reads, so every access
// to `seen` takes the mutex. The returned handler keeps a pointer to this object, which therefore
// has to outlive the registration.
struct Presses {
  std::mutex mutex;
  std::vector<std::string> seen;
  fw::ShortcutHandler handler(const fw::App& app) {
    return [this, app](const fw::Hotkey&, const fw::ShortcutEvent& e) {
      EXPECT_TRUE(app.on_main_thread());
      std::lock_guard lock(mutex);
      seen.push_back(e.state == fw::ShortcutState::Pressed ? "pressed" : "released");
    };
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    // Copies out and empties in one step under the lock, so an event arriving meanwhile counts
    // towards the next batch and none is lost.
    return std::exchange(seen, {});
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
};

// ASSERT returns only from this helper: after a failed command the calling test carries on and
// fails at its own next check.
void xdotool(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0);
}

TEST(Hotkey, AltSpaceReachesTheHandlerOncePerPress) {
  TestApp t;
  t.services.push_back(fw::global_shortcut_service());
  Presses presses;
  const std::vector<std::string> one{"pressed", "released"};
  t.run([&](fw::App app) {
    const fw::Hotkey alt_space{fw::kHotkeyAlt, {"space"}};
    auto shortcuts = app.global_shortcuts();
    ASSERT_TRUE(shortcuts.register_hotkey(alt_space, presses.handler(app)));
    EXPECT_TRUE(shortcuts.is_registered(alt_space));
    // A second registration of the same combination is refused and the first stays in force; a
    // doubled one would show up as extra events below.
    EXPECT_FALSE(shortcuts.register_hotkey(alt_space, presses.handler(app)));

    // Plain, with NumLock on, with CapsLock on: each press once, each release once.
    for (const char* lock : {"", "Num_Lock", "Caps_Lock"}) {
      // X counts the lock keys among the modifiers and matches a grab exactly, so a grab for Alt
      // alone misses Alt with NumLock on. The key is tapped again after the presses to switch the
      // lock off for the next round.
      if (*lock) xdotool(std::string("key ") + lock);
      xdotool("key alt+space");
      xdotool("key alt+space");
      if (*lock) xdotool(std::string("key ") + lock);
      // Two presses give four events, a "pressed" and a "released" each.
      ASSERT_TRUE(eventually([&] { return presses.size() >= 4; })) << lock;
      EXPECT_EQ(presses.take(),
                (std::vector<std::string>{"pressed", "released", "pressed", "released"}))
          << lock;
    }

    // Held down well past the key repeat delay: still one press.
    xdotool("keydown alt+space");
    // A held key makes the X server send repeated key events. The pause lets them happen, and the
    // shorter one after the release lets any surplus arrive before the exact comparison.
    std::this_thread::sleep_for(1500ms);
    xdotool("keyup space");
    xdotool("keyup alt");
    ASSERT_TRUE(eventually([&] { return presses.size() >= 2; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(presses.take(), one);

    // Space alone, or with another modifier, is not the shortcut.
    xdotool("key space ctrl+alt+space");
    // Nothing can be polled for when no event is expected, so a fixed pause gives a wrong one time
    // to arrive.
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
  // A connection of its own makes this a separate X client. Only one client can hold a given key
  // and modifier combination, and the grab lasts until the connection closes, so it stays open
  // until the application has ended.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode k = XKeysymToKeycode(other, XK_k);
  XGrabKey(other, k, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
           GrabModeAsync);
  // Xlib buffers requests. Without this round trip the application could ask for the combination
  // before the server has seen this grab, and would get it.
  XSync(other, False);

  TestApp t;
  t.services.push_back(fw::global_shortcut_service());
  t.run([&](fw::App app) {
    const fw::Hotkey taken{fw::kHotkeyControl | fw::kHotkeyAlt, {"k"}};
    auto result = app.global_shortcuts().register_hotkey(taken, [](auto&&...) {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the shortcut Ctrl+Alt+k is already taken by another application");
    EXPECT_FALSE(app.global_shortcuts().is_registered(taken));
    // A free combination still registers.
    EXPECT_TRUE(app.global_shortcuts().register_hotkey({fw::kHotkeyControl | fw::kHotkeyAlt, {"j"}},
                                                       [](auto&&...) {}));
  });
  XCloseDisplay(other);
}

// Presses and releases one key by its key code, as a keyboard would.
void press_keycode(unsigned keycode) {
  // Key codes bypass the layout, so the caller picks the physical key whatever symbol it carries.
  // The sync returns once the server has processed both events.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XTestFakeKeyEvent(display, keycode, True, CurrentTime);
  XTestFakeKeyEvent(display, keycode, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

// The key codes of the test server's keyboard (evdev): 172 is the play/pause key (XF86AudioPlay,
// shifted XF86AudioPause), 208 the play key and 209 the pause key.
TEST(Hotkey, MediaKeysAreTheKeysThatCarryTheirSymbols) {
  TestApp t;
  t.services.push_back(fw::global_shortcut_service());
  struct Case {
    std::vector<std::string> keysyms;
    unsigned grabbed;
    std::vector<unsigned> others;
  };
  // XF86AudioPlay is on 172 and on 208. Both names together select 172, which carries both
  // symbols; one name alone selects the key that has just that symbol, 208 or 209.
  const Case cases[] = {
      {{"XF86AudioPlay", "XF86AudioPause"}, 172, {208, 209}},
      {{"XF86AudioPlay"}, 208, {172, 209}},
      {{"XF86AudioPause"}, 209, {172, 208}},
  };
  t.run([&](fw::App app) {
    for (const Case& c : cases) {
      Presses presses;
      const fw::Hotkey key{0, c.keysyms};
      ASSERT_TRUE(app.global_shortcuts().register_hotkey(key, presses.handler(app)));
      // The keys that must not match go first: an event from one of them would join the two from
      // the grabbed key and break the comparison below.
      for (unsigned other : c.others) press_keycode(other);
      press_keycode(c.grabbed);
      ASSERT_TRUE(eventually([&] { return presses.size() >= 2; })) << c.keysyms.front();
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(presses.take(), (std::vector<std::string>{"pressed", "released"}))
          << c.keysyms.back();
      // Has to come before the end of the round, because the handler points into this round's
      // `presses`. It also frees the key for the next case.
      ASSERT_TRUE(app.global_shortcuts().unregister(key));
    }
  });
}

// The hotkey follows its symbol when the keyboard layout changes: on a German layout Z and Y
// trade places.
TEST(Hotkey, ALayoutSwitchMovesTheHotkeyToTheKeyThatTypesItsSymbol) {
  TestApp t;
  t.services.push_back(fw::global_shortcut_service());
  Presses presses;
  t.run([&](fw::App app) {
    const fw::Hotkey ctrl_alt_z{fw::kHotkeyControl | fw::kHotkeyAlt, {"z"}};
    ASSERT_TRUE(app.global_shortcuts().register_hotkey(ctrl_alt_z, presses.handler(app)));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Both codes are looked up while the US layout is active. After the switch the same lookup for
    // Z would give the other key.
    const unsigned us_z = XKeysymToKeycode(display, XK_z);
    const unsigned us_y = XKeysymToKeycode(display, XK_y);
    XCloseDisplay(display);

    xdotool("key ctrl+alt+z");
    ASSERT_TRUE(eventually([&] { return presses.size() >= 2; }));
    presses.take();

    // This changes the layout of the whole X server, so from here until it is set back no check
    // may leave the driver; results go into locals first.
    ASSERT_EQ(std::system("setxkbmap -layout de"), 0);
    // The letter is pressed by key code because xdotool would look up a letter's name in the
    // current layout and so always find the key that types it.
    const auto press_with_ctrl_alt = [](unsigned keycode) {
      xdotool("keydown ctrl alt");
      press_keycode(keycode);
      xdotool("keyup alt ctrl");
    };
    // The key that typed Z types Y now: no longer the hotkey. The one that typed Y types Z.
    bool moved = eventually([&] {
      // The application takes up the new layout at some moment after setxkbmap returns, so the
      // press is repeated until one gets through.
      press_with_ctrl_alt(us_y);
      return presses.size() >= 2;
    });
    std::this_thread::sleep_for(200ms);
    const auto after_switch = presses.take();
    press_with_ctrl_alt(us_z);
    std::this_thread::sleep_for(300ms);
    const std::size_t old_key = presses.size();
    // The layout is restored before the results are judged, so a failed expectation does not leave
    // later tests on the German one.
    ASSERT_EQ(std::system("setxkbmap -layout us"), 0);
    EXPECT_TRUE(moved);
    // How many presses got through depends on timing, but each must bring its release: one gives 2
    // events, two give 4, and an odd count means half a press.
    EXPECT_EQ(after_switch.size() % 2, 0u);
    EXPECT_EQ(old_key, 0u) << "the key that types Y on the new layout must not toggle";
  });
}

TEST(Hotkey, WithoutTheServiceRegistrationFails) {
  TestApp t;
  t.run([&](fw::App app) {
    auto result =
        app.global_shortcuts().register_hotkey({fw::kHotkeyAlt, {"space"}}, [](auto&&...) {});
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
    // The page reports this after its input listener is in place, so none of the keys typed later
    // can be missed.
    ASSERT_TRUE(t.inbox.wait("box", "ready"));
    auto registered = app.global_shortcuts().register_hotkey(
        {fw::kHotkeyAlt, {"space"}}, [app](const fw::Hotkey&, const fw::ShortcutEvent& e) {
          // The release calls the handler too; without this the window would be shown, focused and
          // centred twice per press.
          if (e.state != fw::ShortcutState::Pressed) return;
          auto box = app.window("box");
          (void)box->show();
          (void)box->set_focus();
          (void)box->center();
        });
    ASSERT_TRUE(registered) << registered.error();
    xdotool("key alt+space");
    ASSERT_TRUE(eventually([&] { return app.window("box")->is_visible().value(); }));
    const auto window = app.window("box")->native_id();
    ASSERT_TRUE(window);
    // Typing must wait for the focus, since keys sent earlier would go to some other window and
    // the page would never reach the five characters of "quivo" that trigger its report.
    ASSERT_TRUE(eventually([&] { return has_input_focus(*window); }))
        << "the box never had the focus";
    xdotool("type --delay 20 quivo");
    auto typed = t.inbox.wait("box", "typed");
    ASSERT_TRUE(typed);
    EXPECT_EQ((*typed)["value"], "quivo");
  });
}

}  // namespace
}  // namespace fwtest
