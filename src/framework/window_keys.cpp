// Keys the web view passes by after its page hid the window: handed to the view again.
#include <algorithm>

#include "framework/log_route.hpp"
#include "framework/window_impl.hpp"

namespace quivo::fw::detail {

// The web view takes each key in two passes: it sends the key to the page and, when the page
// leaves it unhandled, puts the same event through GTK again, marked to pass the view by. When
// the page hides its window while doing so (Escape, or any key pressed as the window goes), GTK
// drops the returned event because the window is no longer viewable, and the mark stays: the
// view then passes by the next key the user types, on the next show. Such a declined key is
// told apart from a returned one by being new to the window; it is handed to the view again,
// which now takes it.
gboolean WindowImpl::on_key_before(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  const KeySeen key{event->time, event->hardware_keycode, static_cast<int>(event->type)};
  const auto same = [&](const KeySeen& k) {
    return k.time == key.time && k.keycode == key.keycode && k.type == key.type;
  };
  w->key_fresh_ = std::none_of(w->keys_seen_.begin(), w->keys_seen_.end(), same);
  if (w->key_fresh_) {
    if (event->type == GDK_KEY_PRESS) w->last_key_time_ = event->time;
    w->keys_seen_[w->keys_next_] = key;
    w->keys_next_ = (w->keys_next_ + 1) % w->keys_seen_.size();
  }
  return FALSE;
}

gboolean WindowImpl::on_key_unhandled(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  if (!w->key_fresh_ || !w->view_) return FALSE;
  w->key_fresh_ = false;
  logger()->debug("Window {}: the page was passed by a key; handing it over again", w->label());
  return gtk_widget_event(GTK_WIDGET(w->view_), reinterpret_cast<GdkEvent*>(event));
}

}  // namespace quivo::fw::detail
