#include "framework/shortcuts.hpp"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <string>

#include "framework/core.hpp"
#include "framework/log.hpp"

namespace quivo::fw {

namespace detail {

namespace {

constexpr unsigned kRelevantModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

KeySym keysym_of(Key key) {
  const auto k = static_cast<int>(key);
  if (key >= Key::A && key <= Key::Z) return XK_a + (k - static_cast<int>(Key::A));
  if (key >= Key::Digit0 && key <= Key::Digit9) return XK_0 + (k - static_cast<int>(Key::Digit0));
  if (key >= Key::F1 && key <= Key::F24) return XK_F1 + (k - static_cast<int>(Key::F1));
  if (key >= Key::Numpad0 && key <= Key::Numpad9) {
    return XK_KP_0 + (k - static_cast<int>(Key::Numpad0));
  }
  switch (key) {
    case Key::Backquote:
      return XK_grave;
    case Key::Backslash:
      return XK_backslash;
    case Key::BracketLeft:
      return XK_bracketleft;
    case Key::BracketRight:
      return XK_bracketright;
    case Key::Comma:
      return XK_comma;
    case Key::Equal:
      return XK_equal;
    case Key::Minus:
      return XK_minus;
    case Key::Period:
      return XK_period;
    case Key::Quote:
      return XK_apostrophe;
    case Key::Semicolon:
      return XK_semicolon;
    case Key::Slash:
      return XK_slash;
    case Key::ArrowUp:
      return XK_Up;
    case Key::ArrowDown:
      return XK_Down;
    case Key::ArrowLeft:
      return XK_Left;
    case Key::ArrowRight:
      return XK_Right;
    case Key::Escape:
      return XK_Escape;
    case Key::Pause:
      return XK_Pause;
    case Key::Backspace:
      return XK_BackSpace;
    case Key::CapsLock:
      return XK_Caps_Lock;
    case Key::Delete:
      return XK_Delete;
    case Key::End:
      return XK_End;
    case Key::Enter:
      return XK_Return;
    case Key::Home:
      return XK_Home;
    case Key::Insert:
      return XK_Insert;
    case Key::PageDown:
      return XK_Next;
    case Key::PageUp:
      return XK_Prior;
    case Key::PrintScreen:
      return XK_Print;
    case Key::ScrollLock:
      return XK_Scroll_Lock;
    case Key::Space:
      return XK_space;
    case Key::Tab:
      return XK_Tab;
    case Key::NumpadAdd:
      return XK_KP_Add;
    case Key::NumpadDecimal:
      return XK_KP_Decimal;
    case Key::NumpadDivide:
      return XK_KP_Divide;
    case Key::NumpadEnter:
      return XK_KP_Enter;
    case Key::NumpadEqual:
      return XK_KP_Equal;
    case Key::NumpadMultiply:
      return XK_KP_Multiply;
    case Key::NumpadSubtract:
      return XK_KP_Subtract;
    case Key::NumLock:
      return XK_Num_Lock;
    case Key::AudioVolumeUp:
      return XF86XK_AudioRaiseVolume;
    case Key::AudioVolumeDown:
      return XF86XK_AudioLowerVolume;
    case Key::AudioVolumeMute:
      return XF86XK_AudioMute;
    case Key::MediaPlay:
      return XF86XK_AudioPlay;
    case Key::MediaPause:
      return XF86XK_AudioPause;
    case Key::MediaPlayPause:
      return XF86XK_AudioPlay;
    case Key::MediaStop:
      return XF86XK_AudioStop;
    case Key::MediaTrackNext:
      return XF86XK_AudioNext;
    case Key::MediaTrackPrevious:
      return XF86XK_AudioPrev;
    default:
      return NoSymbol;
  }
}

unsigned x_modifiers(std::uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kModAlt) mask |= Mod1Mask;
  if (modifiers & kModControl) mask |= ControlMask;
  if (modifiers & kModShift) mask |= ShiftMask;
  if (modifiers & kModSuper) mask |= Mod4Mask;
  return mask;
}

std::string describe(const ParsedHotkey& hotkey) {
  std::string text;
  if (hotkey.modifiers & kModControl) text += "Ctrl+";
  if (hotkey.modifiers & kModAlt) text += "Alt+";
  if (hotkey.modifiers & kModShift) text += "Shift+";
  if (hotkey.modifiers & kModSuper) text += "Super+";
  const char* name = XKeysymToString(keysym_of(hotkey.key));
  text += name ? name : "?";
  return text;
}

}  // namespace

HotkeyGrabber::~HotkeyGrabber() {
  stop();
}

void HotkeyGrabber::start(const std::shared_ptr<Core>& core) {
  if (started_) return;
  core_ = core;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  display_ = gdk_x11_display_get_xdisplay(display);
  root_ = DefaultRootWindow(display_);

  // NumLock sits on whichever modifier the keyboard map gives it.
  numlock_mask_ = 0;
  if (XModifierKeymap* map = XGetModifierMapping(display_)) {
    const KeyCode numlock = XKeysymToKeycode(display_, XK_Num_Lock);
    for (int mod = 0; mod < 8 && numlock != 0; ++mod) {
      for (int i = 0; i < map->max_keypermod; ++i) {
        if (map->modifiermap[mod * map->max_keypermod + i] == numlock) numlock_mask_ = 1u << mod;
      }
    }
    XFreeModifiermap(map);
  }
  // Held keys then repeat as presses only, which the filter ignores until the release.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_, True, &supported);

  gdk_window_add_filter(gdk_get_default_root_window(), filter, this);
  started_ = true;
}

void HotkeyGrabber::stop() {
  if (!started_) return;
  (void)remove_all();
  gdk_window_remove_filter(gdk_get_default_root_window(), filter, this);
  started_ = false;
}

std::vector<unsigned> HotkeyGrabber::lock_variants() const {
  std::vector<unsigned> variants{0, LockMask};
  if (numlock_mask_ != 0) {
    variants.push_back(numlock_mask_);
    variants.push_back(numlock_mask_ | LockMask);
  }
  return variants;
}

Result<void> HotkeyGrabber::add(const ParsedHotkey& hotkey, ShortcutHandler handler) {
  if (!started_) return Error{"global shortcuts need an X11 display"};
  if (contains(hotkey)) return Error{"the shortcut " + describe(hotkey) + " is registered already"};
  const KeySym keysym = keysym_of(hotkey.key);
  const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
  if (keycode == 0) {
    return Error{"the key of " + describe(hotkey) + " is not on this keyboard"};
  }
  Entry entry{hotkey, keycode, x_modifiers(hotkey.modifiers), std::move(handler), false};

  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  for (unsigned variant : lock_variants()) {
    XGrabKey(display_, static_cast<int>(keycode), entry.modifiers | variant, root_, False,
             GrabModeAsync, GrabModeAsync);
  }
  const int error = gdk_x11_display_error_trap_pop(display);  // syncs with the server
  if (error != 0) {
    ungrab(entry);
    if (error == BadAccess) {
      return Error{"the shortcut " + describe(hotkey) + " is already taken by another application"};
    }
    return Error{"the X server refused the shortcut " + describe(hotkey) + " (error " +
                 std::to_string(error) + ")"};
  }
  entries_.push_back(std::move(entry));
  return {};
}

void HotkeyGrabber::ungrab(const Entry& entry) {
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  for (unsigned variant : lock_variants()) {
    XUngrabKey(display_, static_cast<int>(entry.keycode), entry.modifiers | variant, root_);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

Result<void> HotkeyGrabber::remove(const ParsedHotkey& hotkey) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.hotkey == hotkey; });
  if (it == entries_.end()) return Error{"the shortcut " + describe(hotkey) + " is not registered"};
  ungrab(*it);
  entries_.erase(it);
  return {};
}

Result<void> HotkeyGrabber::remove_all() {
  for (const Entry& entry : entries_) ungrab(entry);
  entries_.clear();
  return {};
}

bool HotkeyGrabber::contains(const ParsedHotkey& hotkey) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.hotkey == hotkey; });
}

GdkFilterReturn HotkeyGrabber::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* grabber = static_cast<HotkeyGrabber*>(self);
  const XEvent* event = static_cast<const XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  auto core = grabber->core_.lock();
  if (!core) return GDK_FILTER_CONTINUE;

  for (Entry& entry : grabber->entries_) {
    if (entry.keycode != key.keycode) continue;
    ShortcutState state;
    if (event->type == KeyPress) {
      if ((key.state & kRelevantModifiers) != entry.modifiers) continue;
      if (entry.down) return GDK_FILTER_REMOVE;  // a repeat of a held key
      entry.down = true;
      state = ShortcutState::Pressed;
      core->last_input_time = static_cast<std::uint32_t>(key.time);
    } else {
      // Releases come with whatever modifiers are still held: match the key alone.
      if (!entry.down) continue;
      entry.down = false;
      state = ShortcutState::Released;
    }
    // Delivered from the queue, outside GDK's event filter.
    core->post([handler = entry.handler, hotkey = entry.hotkey, state] {
      handler(hotkey, ShortcutEvent{state});
    });
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

void GlobalShortcutService::setup(const App& app) {
  grabber_.start(app.core());
}

}  // namespace detail

std::unique_ptr<Service> global_shortcut_service() {
  return std::make_unique<detail::GlobalShortcutService>();
}

// ---------------------------------------------------------------------------------------------
// GlobalShortcuts handle

namespace {
constexpr const char* kNoService = "the global-shortcut service is not registered";
}

GlobalShortcuts App::global_shortcuts() const {
  return GlobalShortcuts(core_);
}

Result<void> GlobalShortcuts::register_hotkey(const ParsedHotkey& hotkey,
                                              ShortcutHandler handler) const {
  if (!handler) return Error{"a shortcut needs a handler"};
  return core_->call([&]() -> Result<void> {
    auto* grabber = core_->hotkeys();
    if (!grabber) return Error{kNoService};
    return grabber->add(hotkey, std::move(handler));
  });
}

Result<void> GlobalShortcuts::unregister(const ParsedHotkey& hotkey) const {
  return core_->call([&]() -> Result<void> {
    auto* grabber = core_->hotkeys();
    if (!grabber) return Error{kNoService};
    return grabber->remove(hotkey);
  });
}

Result<void> GlobalShortcuts::unregister_all() const {
  return core_->call([&]() -> Result<void> {
    auto* grabber = core_->hotkeys();
    if (!grabber) return Error{kNoService};
    return grabber->remove_all();
  });
}

bool GlobalShortcuts::is_registered(const ParsedHotkey& hotkey) const {
  auto found = core_->call([&]() -> Result<bool> {
    auto* grabber = core_->hotkeys();
    return grabber && grabber->contains(hotkey);
  });
  return found && *found;
}

}  // namespace quivo::fw
