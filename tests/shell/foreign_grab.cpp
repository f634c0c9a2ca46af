/*
 * Holds a key combination on an X connection of its own, so that the server sees it as taken by
 * another client.
 */
#include "foreign_grab.hpp"

#include <X11/Xlib.h>

#include "core/hotkey.hpp"

namespace quivo::shell {

ForeignGrab::ForeignGrab(std::uint8_t modifiers, const char* keysym)
    : display_(XOpenDisplay(nullptr)) {
  auto* display = static_cast<Display*>(display_);
  if (!display) return;
  unsigned mask = 0;
  if (modifiers & kModAlt) mask |= Mod1Mask;
  if (modifiers & kModControl) mask |= ControlMask;
  if (modifiers & kModShift) mask |= ShiftMask;
  if (modifiers & kModSuper) mask |= Mod4Mask;
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
  XGrabKey(display, code, mask, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  // Xlib buffers requests; XSync returns once the server has processed the grab, before the
  // constructor ends.
  XSync(display, False);
}

ForeignGrab::~ForeignGrab() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace quivo::shell
