// What the window manager has done with a window: the window is held back from a show until the
// window manager has finished with its hide. The X event filter that learns of it also passes the
// X server's focus changes on.
#include <X11/Xutil.h>
#include <X11/extensions/XI2.h>
#include <gdk/gdkx.h>

#include "framework/window_impl.hpp"

namespace quivo::fw::detail {

namespace {

// A focus change of the window: GDK takes them from the input extension (XI2) when the server
// has it, else from the core protocol.
bool is_focus_event(const XEvent* event) {
  if (event->type == FocusIn || event->type == FocusOut) return true;
  if (event->type != GenericEvent) return false;
  static const int input_extension = [display = event->xany.display] {
    int opcode = 0;
    int first_event = 0;
    int first_error = 0;
    return XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error) ? opcode
                                                                                            : -1;
  }();
  return event->xcookie.extension == input_extension &&
         (event->xcookie.evtype == XI_FocusIn || event->xcookie.evtype == XI_FocusOut);
}

}  // namespace

// ICCCM: a window manager that manages a window gives it WM_STATE, and on a withdrawal marks it
// Withdrawn or deletes the property once it has let the window go. Without a window manager (or
// before one has taken the window) there is nobody to wait for.
bool WindowImpl::held_by_window_manager() const {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return false;
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  const Atom wm_state = gdk_x11_get_xatom_by_name_for_display(display, "WM_STATE");
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status =
      XGetWindowProperty(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), wm_state, 0,
                         1, False, wm_state, &type, &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  bool held = false;
  if (status == Success && data && format == 32 && count >= 1) {
    held = reinterpret_cast<const long*>(data)[0] != WithdrawnState;
  }
  if (data) XFree(data);
  return held;
}

void WindowImpl::window_manager_let_go() {
  withdrawing_ = false;
  if (!show_pending_) return;
  show_pending_ = false;
  if (focus_pending_) {
    // Mapped with the time of the request, for the window manager's focus rules.
    gtk_window_present_with_time(window_, focus_time_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  } else {
    gtk_widget_show(GTK_WIDGET(window_));
  }
}

GdkFilterReturn WindowImpl::on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  const XEvent* event = static_cast<const XEvent*>(xevent);
  if (is_focus_event(event)) {
    w->update_focus();
    return GDK_FILTER_CONTINUE;
  }
  if (!w->withdrawing_ || event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window_));
  if (event->xproperty.atom != gdk_x11_get_xatom_by_name_for_display(display, "WM_STATE")) {
    return GDK_FILTER_CONTINUE;
  }
  if (event->xproperty.state == PropertyDelete || !w->held_by_window_manager()) {
    w->window_manager_let_go();
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace quivo::fw::detail
