// A tray icon (GtkStatusIcon, the one tray API of GTK 3 that reports left clicks) and its menu.
// Internal; main thread only.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "common/result.hpp"
#include "framework/gobject_ptr.hpp"
#include "framework/types.hpp"

namespace quivo::fw::detail {

class Runtime;

// A new pixbuf of the image, or none for an inconsistent image.
GObjectPtr<GdkPixbuf> pixbuf_from_image(const Image& image);

class TrayImpl {
 public:
  TrayImpl(Runtime& runtime, const TrayIconOptions& options);
  TrayImpl(const TrayImpl&) = delete;
  TrayImpl& operator=(const TrayImpl&) = delete;
  ~TrayImpl();

  Result<void> set_menu(const std::optional<Menu>& menu);
  void set_tooltip(std::string_view tooltip);
  void set_icon(const std::optional<Image>& icon);
  void set_visible(bool visible);
  void set_menu_on_left_click(bool on) { menu_on_left_click_ = on; }
  void set_handler(TrayIconEventHandler handler) { handler_ = std::move(handler); }
  std::optional<Rect> geometry() const;

 private:
  static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void on_item_activate(GtkMenuItem* item, gpointer runtime);
  void deliver(TrayIconEventKind kind, const GdkEventButton& event, MouseButtonState state);
  void popup_menu(const GdkEventButton& event);

  Runtime& runtime_;
  std::string id_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;  // floating reference sunk by us
  bool menu_on_left_click_ = true;
  TrayIconEventHandler handler_;
};

}  // namespace quivo::fw::detail
