// A window's keyboard focus: given with the time of the user's request, handed back before a
// hide, and reported as the X server has it.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "framework/runtime.hpp"
#include "framework/window_impl.hpp"

namespace quivo::fw::detail {

bool WindowImpl::is_focused() const {
  return gtk_window_has_toplevel_focus(window_);
}

void WindowImpl::set_focus() {
  if (!is_visible()) return;  // focus is for shown windows only
  const std::uint32_t time = runtime_.input_time();
  if (show_pending_) {
    focus_pending_ = true;  // given when the window is mapped
    focus_time_ = time;
    return;
  }
  gtk_window_present_with_time(window_, time);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  if (viewable_) {
    gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(window_)), time);
  } else {
    // X refuses the input focus for a window it has not mapped yet: finish in map-event.
    focus_pending_ = true;
    focus_time_ = time;
  }
}

// The keyboard focus is handed to the pointer's window before the window goes. Left to the
// unmap, it would revert to the closest viewable ancestor, which under a window manager is the
// frame that is about to go as well, and then to nothing: until the window manager focuses
// another window, the X server drops every key, the toggle shortcut's too.
void WindowImpl::give_up_focus() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  gdk_x11_display_error_trap_push(display);
  // With the time of the request that hides it, not the time the hide is carried out: a show
  // asked for after that request, carried out meanwhile or later, brings the focus back.
  std::uint32_t time = runtime_.input_time();
  if (static_cast<std::int32_t>(last_key_time_ - time) > 0) time = last_key_time_;
  XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk_window), PointerRoot, RevertToPointerRoot, time);
  gdk_x11_display_error_trap_pop_ignored(display);
}

bool WindowImpl::holds_x_focus() const {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return false;
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  const ::Window own = GDK_WINDOW_XID(gdk_window);
  ::Window focus = 0;
  int revert = 0;
  GdkDisplay* gdk_display = gdk_window_get_display(gdk_window);
  gdk_x11_display_error_trap_push(gdk_display);
  XGetInputFocus(display, &focus, &revert);
  // The focus may sit on a window inside ours (GDK's focus window): walk up to the root.
  for (int depth = 0; focus > PointerRoot && focus != own && depth < 16; ++depth) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    focus = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return focus == own;
}

// Focus and its loss are what the X server says: whether the keyboard focus is in the shown window
// now. GDK's own bookkeeping of the toplevel focus (keyboard grabs, the pointer's position when no
// window manager runs) reports changes the X server never made, and events of a hide can be
// handled after the next show: the page's blur rule would hide the box on either.
void WindowImpl::update_focus() {
  const bool focused = is_visible() && holds_x_focus();
  if (focused == x_focused_) return;
  x_focused_ = focused;
  emit(focused ? "window-focus" : "window-blur", focused ? "true" : "false");
  WindowEvent event(focused ? WindowEventKind::Focused : WindowEventKind::Blurred);
  runtime_.dispatch_window_event(label(), event);
}

}  // namespace quivo::fw::detail
