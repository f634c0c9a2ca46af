// Global hotkeys grabbed on the X server's root window. Internal; main thread only.
#pragma once

#include <gdk/gdk.h>

#include <memory>
#include <vector>

#include "framework/services.hpp"

typedef struct _XDisplay Display;

namespace quivo::fw::detail {

class Core;

class HotkeyGrabber {
 public:
  HotkeyGrabber() = default;
  HotkeyGrabber(const HotkeyGrabber&) = delete;
  HotkeyGrabber& operator=(const HotkeyGrabber&) = delete;
  ~HotkeyGrabber();

  void start(const std::shared_ptr<Core>& core);
  void stop();

  Result<void> add(const ParsedHotkey& hotkey, ShortcutHandler handler);
  Result<void> remove(const ParsedHotkey& hotkey);
  Result<void> remove_all();
  bool contains(const ParsedHotkey& hotkey) const;

 private:
  struct Entry {
    ParsedHotkey hotkey;
    unsigned keycode = 0;
    unsigned modifiers = 0;  // X modifier mask
    ShortcutHandler handler;
    bool down = false;
  };
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  void ungrab(const Entry& entry);
  std::vector<unsigned> lock_variants() const;

  std::weak_ptr<Core> core_;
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
