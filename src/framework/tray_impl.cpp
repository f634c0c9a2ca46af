// GtkStatusIcon is deprecated in GTK 3 but is the only GTK tray API that reports which button was
// pressed; this file is built with -Wno-deprecated-declarations.
#include "framework/tray_impl.hpp"

#include <cstring>

#include "framework/log_route.hpp"
#include "framework/runtime.hpp"
#include "framework/text.hpp"

namespace quivo::fw {

namespace detail {

namespace {

// The notification-area tooltip of other systems holds 128 UTF-16 units including its terminating
// NUL, so at most 127 units of text fit; hand over no more.
constexpr std::size_t kTooltipUnits = 127;

// The key of a menu item's id among its object data.
constexpr const char* kItemIdKey = "menu-item-id";

GObjectPtr<GdkPixbuf> plain_square() {
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 22, 22));
  gdk_pixbuf_fill(pixbuf.get(), 0x3b82f6ff);
  return pixbuf;
}

MouseButton button_of(guint button) {
  switch (button) {
    case 3:
      return MouseButton::Right;
    case 2:
      return MouseButton::Middle;
    default:
      return MouseButton::Left;
  }
}

}  // namespace

GObjectPtr<GdkPixbuf> pixbuf_from_image(const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return {};
  }
  const GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4));
}

TrayImpl::TrayImpl(Runtime& runtime, const TrayIconOptions& options)
    : runtime_(runtime), id_(options.id), menu_on_left_click_(options.menu_on_left_click) {
  // GtkStatusIcon shows (and so realizes) its tray window as soon as it is made, and the tray host
  // starts embedding it at once. Only properties that leave that window in place are set here:
  // giving the icon a name unrealizes the window and makes a new one while the host may be
  // mapping the old one, and GDK then counts one map too many (a failed assertion in
  // gdk_window_thaw_toplevel_updates on about every other start). The window keeps the program's
  // own class; the id stays the framework's own.
  icon_ = gtk_status_icon_new();
  set_icon(options.icon);
  set_tooltip(options.tooltip);
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button_release), this);
  gtk_status_icon_set_visible(icon_, TRUE);
}

TrayImpl::~TrayImpl() {
  g_signal_handlers_disconnect_by_data(icon_, this);
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

Result<void> TrayImpl::set_menu(const std::optional<Menu>& menu) {
  GtkWidget* built = nullptr;
  if (menu) {
    built = gtk_menu_new();
    g_object_ref_sink(built);
    for (const MenuItem& item : menu->items) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      if (!item.accelerator.empty()) {
        guint key = 0;
        GdkModifierType modifiers{};
        if (auto accel = gtk_accelerator(item.accelerator)) {
          gtk_accelerator_parse(accel->c_str(), &key, &modifiers);
        }
        if (key == 0) {
          gtk_widget_destroy(widget);
          gtk_widget_destroy(built);
          g_object_unref(built);
          return Error{"invalid accelerator " + item.accelerator + " of menu item " + item.id};
        }
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), key,
                                  modifiers);
      }
      g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), &runtime_);
      gtk_menu_shell_append(GTK_MENU_SHELL(built), widget);
      gtk_widget_show(widget);
    }
  }
  if (GtkWidget* old = std::exchange(menu_, built)) {
    // Possibly replaced from one of its own items' handlers: destroy it once that has returned.
    runtime_.post([old] {
      gtk_widget_destroy(old);
      g_object_unref(old);
    });
  }
  return {};
}

void TrayImpl::set_tooltip(std::string_view tooltip) {
  const std::string text = truncate_utf16(tooltip, kTooltipUnits);
  gtk_status_icon_set_tooltip_text(icon_, text.empty() ? nullptr : text.c_str());
  gtk_status_icon_set_title(icon_, text.c_str());
}

void TrayImpl::set_icon(const std::optional<Image>& icon) {
  GObjectPtr<GdkPixbuf> pixbuf;
  if (icon) pixbuf = pixbuf_from_image(*icon);
  if (!pixbuf && runtime_.context.default_window_icon) {
    pixbuf = pixbuf_from_image(*runtime_.context.default_window_icon);
  }
  if (!pixbuf) pixbuf = plain_square();
  gtk_status_icon_set_from_pixbuf(icon_, pixbuf.get());
}

void TrayImpl::set_visible(bool visible) {
  gtk_status_icon_set_visible(icon_, visible);
}

std::optional<Rect> TrayImpl::geometry() const {
  if (!gtk_status_icon_get_visible(icon_) || !gtk_status_icon_is_embedded(icon_)) {
    return std::nullopt;
  }
  GdkRectangle area{};
  if (!gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr)) return std::nullopt;
  return Rect{area.x, area.y, area.width, area.height};
}

void TrayImpl::deliver(TrayIconEventKind kind, const GdkEventButton& event,
                       MouseButtonState state) {
  runtime_.last_input_time = event.time;
  if (!handler_) return;
  TrayIconEvent out;
  out.kind = kind;
  out.id = id_;
  out.button = button_of(event.button);
  out.button_state = state;
  out.x = static_cast<int>(event.x_root);
  out.y = static_cast<int>(event.y_root);
  if (auto rect = geometry()) out.rect = *rect;
  const auto handler = handler_;  // it may replace itself or remove the icon
  try {
    handler(out);
  } catch (const std::exception& e) {
    logger()->error("A tray icon handler failed: {}", e.what());
  }
}

gboolean TrayImpl::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto* tray = static_cast<TrayImpl*>(self);
  if (event->type == GDK_BUTTON_PRESS) {
    tray->deliver(TrayIconEventKind::Click, *event, MouseButtonState::Down);
  } else if (event->type == GDK_2BUTTON_PRESS) {
    tray->deliver(TrayIconEventKind::DoubleClick, *event, MouseButtonState::Down);
  }
  return TRUE;
}

gboolean TrayImpl::on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto* tray = static_cast<TrayImpl*>(self);
  const std::string id = tray->id_;
  Runtime& runtime = tray->runtime_;
  const GdkEventButton copy = *event;
  tray->deliver(TrayIconEventKind::Click, copy, MouseButtonState::Up);
  // The handler may have removed the icon.
  tray = runtime.find_tray(id);
  if (!tray) return TRUE;
  if (copy.button == 3 || (copy.button == 1 && tray->menu_on_left_click_)) tray->popup_menu(copy);
  return TRUE;
}

void TrayImpl::popup_menu(const GdkEventButton& event) {
  if (!menu_) return;
  // Opened on the release: button 0 keeps the menu up until an item is chosen.
  gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon_, 0,
                 event.time);
}

void TrayImpl::on_item_activate(GtkMenuItem* item, gpointer runtime_pointer) {
  // Bound to the application, not the icon: a menu may outlive its icon by a moment.
  auto* runtime = static_cast<Runtime*>(runtime_pointer);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (const std::uint32_t time = gtk_get_current_event_time()) runtime->last_input_time = time;
  runtime->deliver_menu_event(id ? id : "");
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// App's tray operations and the TrayIcon handle

Result<TrayIcon> App::create_tray_icon(const TrayIconOptions& options) const {
  auto created = runtime_->call([&]() -> Result<void> {
    if (options.id.empty()) return Error{"a tray icon needs an id"};
    if (runtime_->find_tray(options.id))
      return Error{"a tray icon " + options.id + " exists already"};
    auto tray = std::make_unique<detail::TrayImpl>(*runtime_, options);
    Result<void> menu = tray->set_menu(options.menu);
    if (!menu) return menu;
    runtime_->trays.emplace(options.id, std::move(tray));
    return {};
  });
  if (!created) return created.failure();
  return TrayIcon(runtime_, options.id);
}

std::optional<TrayIcon> App::tray_by_id(std::string_view id) const {
  auto found = runtime_->call([&]() -> Result<bool> { return runtime_->find_tray(id) != nullptr; });
  if (!found || !*found) return std::nullopt;
  return TrayIcon(runtime_, std::string(id));
}

Result<void> App::remove_tray_by_id(std::string_view id) const {
  return runtime_->call([&]() -> Result<void> {
    auto it = runtime_->trays.find(id);
    if (it == runtime_->trays.end()) return Error{"no tray icon " + std::string(id)};
    std::shared_ptr<detail::TrayImpl> doomed(it->second.release());
    runtime_->trays.erase(it);
    doomed->set_visible(false);
    // Possibly removed from its own click handler: destroyed once that has returned.
    runtime_->post([doomed]() mutable { doomed.reset(); }, [doomed]() mutable { doomed.reset(); });
    return {};
  });
}

namespace {

template <class F>
Result<void> with_tray(const std::shared_ptr<detail::Runtime>& runtime, const std::string& id,
                       F&& fn) {
  return runtime->call([&]() -> Result<void> {
    detail::TrayImpl* tray = runtime->find_tray(id);
    if (!tray) return Error{"tray icon " + id + " does not exist"};
    return fn(*tray);
  });
}

}  // namespace

Result<void> TrayIcon::set_visible(bool visible) const {
  return with_tray(runtime_, id_, [&](detail::TrayImpl& t) -> Result<void> {
    t.set_visible(visible);
    return {};
  });
}

Result<void> TrayIcon::set_tooltip(std::string_view tooltip) const {
  return with_tray(runtime_, id_, [&](detail::TrayImpl& t) -> Result<void> {
    t.set_tooltip(tooltip);
    return {};
  });
}

Result<void> TrayIcon::set_icon(std::optional<Image> icon) const {
  return with_tray(runtime_, id_, [&](detail::TrayImpl& t) -> Result<void> {
    t.set_icon(icon);
    return {};
  });
}

Result<void> TrayIcon::set_menu(std::optional<Menu> menu) const {
  return with_tray(runtime_, id_, [&](detail::TrayImpl& t) { return t.set_menu(menu); });
}

Result<void> TrayIcon::set_show_menu_on_left_click(bool on) const {
  return with_tray(runtime_, id_, [&](detail::TrayImpl& t) -> Result<void> {
    t.set_menu_on_left_click(on);
    return {};
  });
}

Result<void> TrayIcon::on_event(TrayIconEventHandler handler) const {
  return with_tray(runtime_, id_, [&](detail::TrayImpl& t) -> Result<void> {
    t.set_handler(std::move(handler));
    return {};
  });
}

Result<Rect> TrayIcon::geometry() const {
  return runtime_->call([&]() -> Result<Rect> {
    detail::TrayImpl* tray = runtime_->find_tray(id_);
    if (!tray) return Error{"tray icon " + id_ + " does not exist"};
    auto rect = tray->geometry();
    if (!rect) return Error{"tray icon " + id_ + " is not in a tray"};
    return *rect;
  });
}

}  // namespace quivo::fw
