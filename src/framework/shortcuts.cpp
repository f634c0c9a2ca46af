/*
 * Turns hotkeys into key grabs on the X root window and passes their presses and releases to the
 * program's handlers. The service's setup() starts the grabber, which hooks into GDK's event
 * filter and keymap signal. From then on add() resolves a hotkey to a key code, grabs it and
 * stores an entry, and the filter matches X key events against the stored entries. Grabbing and
 * releasing both depend on the current NumLock mask, so a grab has to be released under the mask
 * it was taken with. The GlobalShortcuts handle reaches the grabber through Runtime::call.
 */
#include "framework/shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <string>

#include "framework/log_route.hpp"
#include "framework/runtime.hpp"

namespace quivo::fw {

namespace detail {

namespace {

// The modifiers that decide a match. CapsLock and NumLock are left out, so a state of ControlMask
// | LockMask is compared as plain ControlMask.
constexpr unsigned kRelevantModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Alt is taken to be Mod1 and Super Mod4, the usual X assignment; just NumLock is looked up in the
// keyboard map. Control with Shift gives 4 | 1 = 5.
unsigned x_modifiers(std::uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kHotkeyAlt) mask |= Mod1Mask;
  if (modifiers & kHotkeyControl) mask |= ControlMask;
  if (modifiers & kHotkeyShift) mask |= ShiftMask;
  if (modifiers & kHotkeySuper) mask |= Mod4Mask;
  return mask;
}

// Text for messages, in a fixed modifier order and with the first symbol name as the key, such as
// "Ctrl+Shift+q".
std::string describe(const Hotkey& hotkey) {
  std::string text;
  if (hotkey.modifiers & kHotkeyControl) text += "Ctrl+";
  if (hotkey.modifiers & kHotkeyAlt) text += "Alt+";
  if (hotkey.modifiers & kHotkeyShift) text += "Shift+";
  if (hotkey.modifiers & kHotkeySuper) text += "Super+";
  text += hotkey.keysyms.empty() ? "?" : hotkey.keysyms.front();
  return text;
}

}  // namespace

HotkeyGrabber::~HotkeyGrabber() {
  stop();
}

// Without an X11 display this returns with started_ still false, so add() answers an error and
// stop() does nothing.
void HotkeyGrabber::start(const std::shared_ptr<Runtime>& runtime) {
  if (started_) return;
  runtime_ = runtime;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  display_ = gdk_x11_display_get_xdisplay(display);
  root_ = DefaultRootWindow(display_);

  // Must come before the first grab, since lock_variants() builds on this mask.
  read_numlock();
  // Held keys then repeat as presses only, which the filter ignores until the release.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_, True, &supported);

  // The grabs are made on the root window, so their key events are reported there and not on a
  // window of the program.
  gdk_window_add_filter(gdk_get_default_root_window(), filter, this);
  // GDK follows the server's keyboard (XKB new-keyboard and map notifications) and says when
  // the keys changed: a layout switch moves the hotkey's symbol to another key.
  g_signal_connect(gdk_keymap_get_for_display(display), "keys-changed", G_CALLBACK(on_keys_changed),
                   this);
  started_ = true;
}

void HotkeyGrabber::read_numlock() {
  // NumLock sits on whichever modifier the keyboard map gives it.
  numlock_mask_ = 0;
  // The map has eight rows, one per modifier, of max_keypermod key codes each. With four per row,
  // NumLock at index 17 is in row 4, which gives 1 << 4 = 16 (Mod2Mask). Unused slots hold 0, so a
  // keyboard without NumLock (code 0) must skip the search or it would match one of them.
  if (XModifierKeymap* map = XGetModifierMapping(display_)) {
    const KeyCode numlock = XKeysymToKeycode(display_, XK_Num_Lock);
    for (int mod = 0; mod < 8 && numlock != 0; ++mod) {
      for (int i = 0; i < map->max_keypermod; ++i) {
        if (map->modifiermap[mod * map->max_keypermod + i] == numlock) numlock_mask_ = 1u << mod;
      }
    }
    XFreeModifiermap(map);
  }
}

// Prefers a key whose first two levels equal the wanted symbols exactly, and otherwise takes the
// lowest key code whose unshifted symbol is the first one wanted. A symbol name unknown to Xlib
// gives 0 for the whole hotkey.
unsigned HotkeyGrabber::find_keycode(const Hotkey& hotkey) const {
  std::vector<KeySym> wanted;
  for (const std::string& name : hotkey.keysyms) {
    const KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) return 0;
    wanted.push_back(sym);
  }
  if (wanted.empty()) return 0;
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(display_, &min_code, &max_code);
  int per_code = 0;
  KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min_code),
                                    max_code - min_code + 1, &per_code);
  if (!map) return 0;
  unsigned exact = 0;
  unsigned first = 0;
  for (int code = min_code; code <= max_code && exact == 0; ++code) {
    // Each key code has a row of per_code symbols: with min_code 8 and per_code 7, code 10 starts
    // at index 14.
    const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - min_code) * per_code;
    // The first group's two levels, as the key is labelled.
    std::vector<KeySym> levels;
    for (int level = 0; level < std::min(per_code, 2); ++level) {
      if (syms[level] != NoSymbol) levels.push_back(syms[level]);
    }
    if (levels == wanted) exact = static_cast<unsigned>(code);
    if (first == 0 && per_code > 0 && syms[0] == wanted.front())
      first = static_cast<unsigned>(code);
  }
  XFree(map);
  return exact != 0 ? exact : first;
}

void HotkeyGrabber::on_keys_changed(GdkKeymap*, gpointer self) {
  auto* grabber = static_cast<HotkeyGrabber*>(self);
  const unsigned old_numlock = grabber->numlock_mask_;
  std::vector<unsigned> keycodes;
  for (const Entry& entry : grabber->entries_)
    keycodes.push_back(grabber->find_keycode(entry.hotkey));
  grabber->read_numlock();
  const unsigned new_numlock = grabber->numlock_mask_;
  // A grab whose key stays is left alone: releasing and taking it again would drop a press
  // made meanwhile (keys-changed also comes for changes that move no hotkey).
  for (std::size_t i = 0; i < grabber->entries_.size(); ++i) {
    Entry& entry = grabber->entries_[i];
    // A key missing both before and after the change (0 and 0) is skipped here too, so its warning
    // is not repeated.
    if (keycodes[i] == entry.keycode && new_numlock == old_numlock) continue;
    // ungrab() derives its variants from numlock_mask_, so the old mask is put back for the
    // release. If NumLock went from 16 to 0, releasing under the new mask would leave the two
    // variants with 16 grabbed.
    grabber->numlock_mask_ = old_numlock;
    grabber->ungrab(entry);
    grabber->numlock_mask_ = new_numlock;
    // The old key's release will no longer match the new code; a flag left set would make the next
    // press look like a repeat.
    entry.down = false;
    entry.keycode = keycodes[i];
    if (entry.keycode == 0) {
      logger()->warn("The shortcut {} has no key in the new keyboard layout",
                     describe(entry.hotkey));
    } else if (const int error = grabber->grab(entry); error != 0) {
      logger()->warn("The shortcut {} could not be grabbed again (X error {})",
                     describe(entry.hotkey), error);
      // The entry stays registered without a key, and the filter and ungrab() pass over it. A
      // later keys-changed that finds a code differs from 0 and so tries the grab again.
      entry.keycode = 0;
    }
  }
}

// Does nothing unless started, so shutdown() and the destructor can both call it.
void HotkeyGrabber::stop() {
  if (!started_) return;
  (void)remove_all();
  gdk_window_remove_filter(gdk_get_default_root_window(), filter, this);
  g_signal_handlers_disconnect_by_data(gdk_keymap_get_for_display(gdk_display_get_default()), this);
  started_ = false;
}

// X compares a grab's modifiers exactly, so a lock that is on would hide the hotkey. With NumLock
// at 16 the variants are 0, 2, 16 and 18; for a Control hotkey (4) the grabs are 4, 6, 20 and 22.
std::vector<unsigned> HotkeyGrabber::lock_variants() const {
  std::vector<unsigned> variants{0, LockMask};
  if (numlock_mask_ != 0) {
    variants.push_back(numlock_mask_);
    variants.push_back(numlock_mask_ | LockMask);
  }
  return variants;
}

// The entry is stored after the grab has succeeded, so a failed add() leaves the list as it was.
Result<void> HotkeyGrabber::add(const Hotkey& hotkey, ShortcutHandler handler) {
  if (!started_) return Error{"global shortcuts need an X11 display"};
  if (contains(hotkey)) return Error{"the shortcut " + describe(hotkey) + " is registered already"};
  const unsigned keycode = find_keycode(hotkey);
  if (keycode == 0) {
    return Error{"the key of " + describe(hotkey) + " is not on this keyboard"};
  }
  Entry entry{hotkey, keycode, x_modifiers(hotkey.modifiers), std::move(handler), false};
  if (const int error = grab(entry); error != 0) {
    // The X server answers BadAccess when another client holds the same key and modifier
    // combination.
    if (error == BadAccess) {
      return Error{"the shortcut " + describe(hotkey) + " is already taken by another application"};
    }
    return Error{"the X server refused the shortcut " + describe(hotkey) + " (error " +
                 std::to_string(error) + ")"};
  }
  entries_.push_back(std::move(entry));
  return {};
}

// X errors arrive asynchronously, and outside a trap GDK would end the program on one. A single
// trap covers all variants.
int HotkeyGrabber::grab(const Entry& entry) {
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  for (unsigned variant : lock_variants()) {
    XGrabKey(display_, static_cast<int>(entry.keycode), entry.modifiers | variant, root_, False,
             GrabModeAsync, GrabModeAsync);
  }
  const int error = gdk_x11_display_error_trap_pop(display);  // syncs with the server
  // All variants or none: if just the CapsLock one is refused, the others are given back.
  if (error != 0) ungrab(entry);
  return error;
}

void HotkeyGrabber::ungrab(const Entry& entry) {
  // To X, key code 0 is AnyKey: the call would release these modifiers on every key.
  if (entry.keycode == 0) return;
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  for (unsigned variant : lock_variants()) {
    XUngrabKey(display_, static_cast<int>(entry.keycode), entry.modifiers | variant, root_);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

Result<void> HotkeyGrabber::remove(const Hotkey& hotkey) {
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

bool HotkeyGrabber::contains(const Hotkey& hotkey) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.hotkey == hotkey; });
}

// Returning GDK_FILTER_REMOVE keeps a hotkey's event from GDK; other events pass on untouched.
GdkFilterReturn HotkeyGrabber::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* grabber = static_cast<HotkeyGrabber*>(self);
  const XEvent* event = static_cast<const XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  auto runtime = grabber->runtime_.lock();
  if (!runtime) return GDK_FILTER_CONTINUE;

  for (Entry& entry : grabber->entries_) {
    if (entry.keycode == 0 || entry.keycode != key.keycode) continue;
    ShortcutState state;
    if (event->type == KeyPress) {
      // Equality, not inclusion: Ctrl+Shift+Q does not set off Ctrl+Q.
      if ((key.state & kRelevantModifiers) != entry.modifiers) continue;
      if (entry.down) return GDK_FILTER_REMOVE;  // a repeat of a held key
      entry.down = true;
      state = ShortcutState::Pressed;
      runtime->last_input_time = static_cast<std::uint32_t>(key.time);
    } else {
      // Releases come with whatever modifiers are still held: match the key alone.
      if (!entry.down) continue;
      entry.down = false;
      state = ShortcutState::Released;
    }
    // Delivered from the queue, outside GDK's event filter.
    runtime->post([handler = entry.handler, hotkey = entry.hotkey, state] {
      // The closure owns copies of the handler and hotkey, so the entry may be removed before it
      // runs.
      handler(hotkey, ShortcutEvent{state});
    });
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

// A display that is not X11 goes unreported here; it shows when a hotkey is added.
void GlobalShortcutService::setup(const App& app) {
  grabber_.start(app.runtime());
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
  return GlobalShortcuts(runtime_);
}

Result<void> GlobalShortcuts::register_hotkey(const Hotkey& hotkey, ShortcutHandler handler) const {
  // Checked here because an empty handler would otherwise fail much later, at the first key press.
  if (!handler) return Error{"a shortcut needs a handler"};
  return runtime_->call([&]() -> Result<void> {
    auto* grabber = runtime_->hotkeys();
    if (!grabber) return Error{kNoService};
    return grabber->add(hotkey, std::move(handler));
  });
}

Result<void> GlobalShortcuts::unregister(const Hotkey& hotkey) const {
  return runtime_->call([&]() -> Result<void> {
    auto* grabber = runtime_->hotkeys();
    if (!grabber) return Error{kNoService};
    return grabber->remove(hotkey);
  });
}

Result<void> GlobalShortcuts::unregister_all() const {
  return runtime_->call([&]() -> Result<void> {
    auto* grabber = runtime_->hotkeys();
    if (!grabber) return Error{kNoService};
    return grabber->remove_all();
  });
}

// A failed call and a missing service both read as false. A hotkey whose key the current layout
// lacks still counts as registered.
bool GlobalShortcuts::is_registered(const Hotkey& hotkey) const {
  auto found = runtime_->call([&]() -> Result<bool> {
    auto* grabber = runtime_->hotkeys();
    return grabber && grabber->contains(hotkey);
  });
  return found && *found;
}

}  // namespace quivo::fw
