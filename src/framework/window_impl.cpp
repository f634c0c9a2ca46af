// A window's making, showing, hiding and placing, and its end (its other concerns: see
// window_impl.hpp).
#include "framework/window_impl.hpp"

#include <gdk/gdkx.h>

#include <memory>

#include "framework/runtime.hpp"
#include "framework/web_process.hpp"

namespace quivo::fw::detail {

namespace {

struct UserScriptDeleter {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

}  // namespace

Result<WindowImpl*> WindowImpl::create(Runtime& runtime, const WindowDefinition& definition,
                                       bool prepare) {
  if (definition.label.empty()) return Error{"a window needs a label"};
  if (definition.width <= 0 || definition.height <= 0) {
    return Error{"window " + definition.label + " has no size"};
  }
  auto* window = new WindowImpl(runtime, definition);
  window->build();
  if (prepare && !definition.visible) window->start_preparing();
  return window;
}

WindowImpl::WindowImpl(Runtime& runtime, WindowDefinition definition)
    : runtime_(runtime), definition_(std::move(definition)) {}

void WindowImpl::build() {
  const WindowDefinition& d = definition_;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, d.title.c_str());
  gtk_window_set_default_size(window_, d.width, d.height);
  gtk_window_set_resizable(window_, d.resizable);
  gtk_window_set_decorated(window_, d.decorations);
  gtk_window_set_keep_above(window_, d.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, d.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, d.skip_taskbar);
  gtk_window_set_focus_on_map(window_, d.focus);
  if (d.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = d.min_size->width;
    geometry.min_height = d.min_size->height;
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (d.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  }

  content_ = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
  for (const std::string& script : runtime_.page_scripts) {
    const std::unique_ptr<WebKitUserScript, UserScriptDeleter> user_script(
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), user_script.get());
  }
  // The pages' bridge posts to the channel named after the scheme.
  const std::string& channel = runtime_.context.info.scheme;
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(),
                                                                         channel.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + channel;
  g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(on_message), this);

  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", runtime_.web_context.get(),
                                   "user-content-manager", content_.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Pages here are small and mostly still: drawing them on the CPU is fast, while GPU
  // compositing costs seconds of shader compiling and over 100 MiB on a software GL driver
  // (and little but memory on a real GPU) before the first frame.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (d.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  if (!d.resizable) gtk_widget_set_size_request(GTK_WIDGET(view_), d.width, d.height);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(on_unmap), this);
  for (const char* signal : {"key-press-event", "key-release-event"}) {
    g_signal_connect(window_, signal, G_CALLBACK(on_key_before), this);
    g_signal_connect_after(window_, signal, G_CALLBACK(on_key_unhandled), this);
  }

  // Realized now so that the window has its X window (and properties) while still hidden.
  gtk_widget_realize(GTK_WIDGET(window_));
  gdk_window_add_filter(gtk_widget_get_window(GTK_WIDGET(window_)), on_x_event, this);

  std::string url = d.url;
  while (!url.empty() && url.front() == '/') url.erase(url.begin());
  const std::string uri = runtime_.origin + "/" + url;
  webkit_web_view_load_uri(view_, uri.c_str());

  if (d.center) center();
}

WindowImpl::~WindowImpl() {
  g_cancellable_cancel(cancellable_.get());
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    webkit_user_content_manager_unregister_script_message_handler(
        content_.get(), runtime_.context.info.scheme.c_str());
  }
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    // Its page ends with the window rather than whenever WebKit gets round to it.
    webkit_web_view_terminate_web_process(view_);
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_))) {
      gdk_window_remove_filter(gdk_window, on_x_event, this);
    }
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

bool WindowImpl::is_visible() const {
  return !preparing_ && (show_pending_ || gtk_widget_get_visible(GTK_WIDGET(window_)));
}

void WindowImpl::show() {
  end_preparing();  // shown while still being prepared: mapped anew, for the window manager
  if (is_visible()) return;
  if (withdrawing_) {
    show_pending_ = true;  // mapped once the window manager has let go
    return;
  }
  gtk_widget_show(GTK_WIDGET(window_));
}

void WindowImpl::hide() {
  end_preparing();
  focus_pending_ = false;
  if (show_pending_) {
    show_pending_ = false;  // still withdrawn: nothing to undo
    return;
  }
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  if (holds_x_focus()) give_up_focus();
  // Hidden by request: the page knows, and the focus loss that follows is not reported.
  x_focused_ = false;
  withdrawing_ = held_by_window_manager();
  gtk_widget_hide(GTK_WIDGET(window_));
  trim_memory_soon();
}

void WindowImpl::center() {
  GtkWidget* widget = GTK_WIDGET(window_);
  gtk_widget_realize(widget);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk_window);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) gdk_monitor_get_geometry(monitor, &area);

  int width = 0;
  int height = 0;
  // The frame of a decorated window is known once the window manager has framed it: until then
  // the inner size is all there is, and the window is centred once more when mapped.
  center_on_map_ = !viewable_ && definition_.decorations;
  if (viewable_) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    width = frame.width;
    height = frame.height;
  } else {
    gtk_window_get_size(window_, &width, &height);
  }
  gtk_window_move(window_, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

std::uint64_t WindowImpl::x_id() const {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return 0;
  return gdk_x11_window_get_xid(gdk_window);
}

Size WindowImpl::inner_size() const {
  Size size;
  gtk_window_get_size(window_, &size.width, &size.height);
  return size;
}

int WindowImpl::scale_factor() const {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window_));
}

void WindowImpl::set_always_on_top(bool on) {
  definition_.always_on_top = on;
  gtk_window_set_keep_above(window_, on);
}

gboolean WindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  w->runtime_.request_close(std::string(w->label()));  // a copy: the window may go
  return TRUE;  // we destroy the window ourselves (or keep it)
}

gboolean WindowImpl::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  w->viewable_ = true;
  if (w->center_on_map_) w->center();
  if (w->focus_pending_) {
    w->focus_pending_ = false;
    gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(w->window_)), w->focus_time_);
    gtk_widget_grab_focus(GTK_WIDGET(w->view_));
  }
  return FALSE;
}

gboolean WindowImpl::on_unmap(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WindowImpl*>(self)->viewable_ = false;
  return FALSE;
}

}  // namespace quivo::fw::detail
