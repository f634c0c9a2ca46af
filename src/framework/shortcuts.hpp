// Global hotkeys grabbed on the X server's root window: GTK has no system-wide hotkeys, so the keys
// are grabbed with Xlib and looked up again when the keyboard layout changes. Internal; main
// thread only.
#pragma once

#include <gdk/gdk.h>

#include <memory>
#include <vector>

#include "framework/services.hpp"

typedef struct _XDisplay Display;

namespace quivo::fw::detail {

class Runtime;

class HotkeyGrabber {
 public:
  HotkeyGrabber() = default;
  HotkeyGrabber(const HotkeyGrabber&) = delete;
  HotkeyGrabber& operator=(const HotkeyGrabber&) = delete;
  ~HotkeyGrabber();

  void start(const std::shared_ptr<Runtime>& runtime);
  void stop();

  Result<void> add(const Hotkey& hotkey, ShortcutHandler handler);
  Result<void> remove(const Hotkey& hotkey);
  Result<void> remove_all();
  bool contains(const Hotkey& hotkey) const;

 private:
  struct Entry {
    Hotkey hotkey;
    unsigned keycode = 0;    // 0: no key of the current layout carries it
    unsigned modifiers = 0;  // X modifier mask
    ShortcutHandler handler;
    bool down = false;
  };
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  static void on_keys_changed(GdkKeymap* keymap, gpointer self);
  // The key code that carries the hotkey's symbols in the current layout, or 0.
  unsigned find_keycode(const Hotkey& hotkey) const;
  // Grabs every lock variant; an X error code, or 0.
  int grab(const Entry& entry);
  void ungrab(const Entry& entry);
  void read_numlock();
  std::vector<unsigned> lock_variants() const;

  std::weak_ptr<Runtime> runtime_;
  Display* display_ = nullptr;
  unsigned long root_ = 0;
  unsigned numlock_mask_ = 0;
  bool started_ = false;
  std::vector<Entry> entries_;
};

class GlobalShortcutService : public Service {
 public:
  std::string_view group() const override { return "global-shortcut"; }
  void setup(const App& app) override;
  void shutdown() override { grabber_.stop(); }
  HotkeyGrabber& grabber() { return grabber_; }

 private:
  HotkeyGrabber grabber_;
};

}  // namespace quivo::fw::detail
