#include "shell/window_control.hpp"

#include "shell/names.hpp"

namespace quivo::shell {
namespace {

// The page keeps its own visible flag; it must follow the window, or the box would show an empty
// frame (or keep content behind a hidden window).
void tell_page(const fw::Window& box, bool visible) {
  (void)box.emit(kToggleBoxEvent, visible ? "true" : "false");
}

}  // namespace

void toggle_box(const fw::App& app) {
  const auto box = app.window(kBoxLabel);
  if (!box) return;
  const auto visible = box->is_visible();
  if (visible.ok() && *visible) {
    (void)box->hide();
    tell_page(*box, false);
    return;
  }
  (void)box->show();
  (void)box->set_focus();
  (void)box->center();
  tell_page(*box, true);
}

void on_toggle_box_shortcut(const fw::App& app, const fw::Hotkey& /*hotkey*/,
                            const fw::ShortcutEvent& event) {
  if (event.state == fw::ShortcutState::Pressed) toggle_box(app);
}

void on_tray_icon_event(const fw::App& app, const fw::TrayIconEvent& event) {
  if (event.kind == fw::TrayIconEventKind::Click && event.button == fw::MouseButton::Left &&
      event.button_state == fw::MouseButtonState::Up) {
    toggle_box(app);
  }
}

void on_window_event(const fw::Window& window, fw::WindowEvent& event) {
  if (event.kind() != fw::WindowEventKind::CloseRequested || window.label() != kBoxLabel) return;
  event.prevent_close();
  (void)window.hide();
  tell_page(window, false);
}

}  // namespace quivo::shell
