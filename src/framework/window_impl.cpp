#include "framework/window_impl.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XI2.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "framework/log_route.hpp"
#include "framework/runtime.hpp"
#include "framework/web_process.hpp"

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

  content_ = webkit_user_content_manager_new();
  for (const std::string& script : runtime_.page_scripts) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
  }
  // The pages' bridge posts to the channel named after the scheme.
  const std::string& channel = runtime_.context.info.scheme;
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, channel.c_str(),
                                                                         nullptr);
  const std::string signal = "script-message-with-reply-received::" + channel;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_message), this);

  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", runtime_.web_context.get(),
                                   "user-content-manager", content_, nullptr));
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
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) g_error_free(error);
        if (cancelled) return;  // the window is gone
        static_cast<WindowImpl*>(self)->end_preparing();
      },
      this);
}

void WindowImpl::end_preparing() {
  if (!preparing_) return;
  preparing_ = false;
  gtk_widget_hide(GTK_WIDGET(window_));
  gdk_window_set_override_redirect(gtk_widget_get_window(GTK_WIDGET(window_)), FALSE);
  gtk_window_set_accept_focus(window_, TRUE);
  gtk_window_set_focus_on_map(window_, definition_.focus);
  gtk_window_move(window_, prepared_x_, prepared_y_);
}

WindowImpl::~WindowImpl() {
  g_cancellable_cancel(cancellable_.get());
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_unregister_script_message_handler(
        content_, runtime_.context.info.scheme.c_str());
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
  if (content_) g_object_unref(content_);
}

bool WindowImpl::is_visible() const {
  return !preparing_ && (show_pending_ || gtk_widget_get_visible(GTK_WIDGET(window_)));
}

bool WindowImpl::is_focused() const {
  return gtk_window_has_toplevel_focus(window_);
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

bool WindowImpl::page_is_ours() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && runtime_.is_own_uri(uri);
}

std::uint64_t WindowImpl::listen(std::string event) {
  const std::uint64_t id = runtime_.next_listener_id++;
  listeners_[std::move(event)].insert(id);
  return id;
}

void WindowImpl::unlisten(std::string_view event, std::optional<std::uint64_t> id) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  if (id) {
    it->second.erase(*id);
  } else {
    // Without an id, one registration goes: another part of the page may still listen.
    it->second.erase(it->second.begin());
  }
  if (it->second.empty()) listeners_.erase(it);
}

bool WindowImpl::listens(std::string_view event) const {
  return listeners_.find(event) != listeners_.end();
}

void WindowImpl::emit(std::string_view event, std::string_view payload_json) {
  if (!listens(event)) {
    if (!document_loaded_) pending_.insert_or_assign(std::string(event), std::string(payload_json));
    return;
  }
  std::string script = "window." + runtime_.context.info.bridge + ".emit(";
  script += nlohmann::json(std::string(event)).dump();
  script += ',';
  script += payload_json;
  script += ')';
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WindowImpl::deliver_pending(std::string_view event) {
  auto it = pending_.find(event);
  if (it == pending_.end()) return;
  const std::string payload = std::move(it->second);
  pending_.erase(it);
  emit(event, payload);
}

// ---- signals ----

gboolean WindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  w->runtime_.request_close(std::string(w->label()));  // a copy: the window may go
  return TRUE;  // we destroy the window ourselves (or keep it)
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

gboolean WindowImpl::on_message(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  w->runtime_.handle_message(*w, message, reply);
  return TRUE;
}

gboolean WindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // Pages never leave our scheme and never open windows of their own; links to the web go to
  // the URL opener (its page script).
  const bool own = uri && static_cast<WindowImpl*>(self)->runtime_.is_own_uri(uri);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) {
    webkit_policy_decision_use(decision);
  } else {
    logger()->debug("Refused navigation to {}", uri ? uri : "");
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void WindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document starts without listeners. Events kept for the first document were meant
    // for it; those kept for a document that is now replaced are not.
    w->listeners_.clear();
    w->document_loaded_ = false;
    if (w->committed_before_) w->pending_.clear();
    w->committed_before_ = true;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // The page's script may register its listeners after this, so what was kept stays kept;
    // events without a listener from now on are dropped.
    w->document_loaded_ = true;
    if (w->preparing_) w->finish_when_drawn();
  }
}

void WindowImpl::on_web_process_terminated(WebKitWebView* view,
                                           WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
  auto* w = static_cast<WindowImpl*>(self);
  logger()->warn("The page of window {} ended unexpectedly (reason {}); reloading it", w->label(),
                 static_cast<int>(reason));
  webkit_web_view_reload(view);
}

}  // namespace quivo::fw::detail
