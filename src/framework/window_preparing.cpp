// The off-screen preparation of a hidden window before its first show.
#include "framework/gobject_ptr.hpp"
#include "framework/window_impl.hpp"

namespace quivo::fw::detail {

// A hidden window is drawn once before anyone asks to see it: mapped outside the screen, unable to
// take the focus, until its page has loaded and drawn a frame, then unmapped again. By the first
// show, the web view is realized and sized, the page laid out and its drawing set up, so the
// window maps with its page painted instead of an empty (black) frame. Window managers keep
// their windows on the screen, so the window is left to no window manager meanwhile.
void WindowImpl::start_preparing() {
  preparing_ = true;
  gtk_window_get_position(window_, &prepared_x_, &prepared_y_);
  gdk_window_set_override_redirect(gtk_widget_get_window(GTK_WIDGET(window_)), TRUE);
  gtk_window_set_accept_focus(window_, FALSE);
  gtk_window_set_focus_on_map(window_, FALSE);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  gtk_window_move(window_, -(width + 4096), -(height + 4096));
  gtk_widget_show(GTK_WIDGET(window_));
}

void WindowImpl::finish_when_drawn() {
  // Two animation frames after the load: the page's first rendering has been committed.
  static constexpr const char* kTwoFrames =
      "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
      "return true;";
  webkit_web_view_call_async_javascript_function(
      view_, kTwoFrames, -1, nullptr, nullptr, nullptr, cancellable_.get(),
      +[](GObject* view, GAsyncResult* result, gpointer self) {
        GError* raw_error = nullptr;
        const GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &raw_error));
        const GErrorPtr error(raw_error);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          return;  // the window is gone
        }
        auto* w = static_cast<WindowImpl*>(self);
        w->end_preparing();
        w->page_ready();
      },
      this);
}

void WindowImpl::end_preparing() {
  if (!preparing_) return;
  preparing_ = false;
  gtk_widget_hide(GTK_WIDGET(window_));
  // Unmapped now, as far as a show and centring that follow at once are concerned: the frame of
  // the window just unmapped is no measure of the window (the unmap event comes later).
  viewable_ = false;
  gdk_window_set_override_redirect(gtk_widget_get_window(GTK_WIDGET(window_)), FALSE);
  gtk_window_set_accept_focus(window_, TRUE);
  gtk_window_set_focus_on_map(window_, definition_.focus);
  gtk_window_move(window_, prepared_x_, prepared_y_);
}

}  // namespace quivo::fw::detail
