/*
 * Finds the tray icon, builds its menu and acts on the chosen entry. The ids that build_tray_menu
 * puts into the entries are the ones on_tray_menu_event compares, so both must use the same
 * constants. The settings window is looked up by its label on each request, and an existing one is
 * reused.
 */
#include "shell/tray.hpp"

#include <string>

#include "core/logging.hpp"
#include "shell/names.hpp"
#include "shell/orderly_end.hpp"

namespace quivo::shell {

std::optional<fw::TrayIcon> main_tray(const fw::App& app) {
  return app.tray_by_id(kMainTrayId);
}

Result<void> build_tray_menu(const fw::App& app) {
  const auto tray = main_tray(app);
  if (!tray) return {};
  const auto item = [](std::string_view id, std::string_view text) {
    fw::MenuItem entry;
    entry.id = std::string(id);
    entry.text = std::string(text);
    return entry;
  };
  fw::Menu menu;
  menu.items.push_back(item(kMenuSettingsId, kMenuSettingsText));
  menu.items.push_back(item(kMenuQuitId, kMenuQuitText));
  return tray->set_menu(std::move(menu));
}

void on_tray_menu_event(const fw::App& app, const fw::MenuEvent& event) {
  if (event.id == kMenuQuitId) {
    end_program(app);
  } else if (event.id == kMenuSettingsId) {
    open_settings_window(app);
  }
}

fw::WindowDefinition settings_window_definition() {
  fw::WindowDefinition definition;
  definition.label = std::string(kSettingsLabel);
  definition.url = "index.html#settings";
  definition.title = "易跃 Quivo - 设置";
  definition.width = 660;
  definition.height = 520;
  definition.min_size = fw::Size{540, 420};
  definition.resizable = true;
  // open_settings_window shows the window once it has been created.
  definition.visible = false;
  definition.center = true;
  return definition;
}

void open_settings_window(const fw::App& app) {
  const auto show = [](const fw::Window& window) {
    (void)window.show();
    (void)window.set_focus();
  };
  if (const auto existing = app.window(kSettingsLabel)) {
    show(*existing);
    return;
  }
  // The result is used only for its error; the new window is then fetched by its label, like an
  // existing one.
  if (auto created = app.create_window(settings_window_definition()); !created) {
    log_for(kLogLib).warn("Failed to open settings window: {}", created.error());
    return;
  }
  if (const auto window = app.window(kSettingsLabel)) show(*window);
}

}  // namespace quivo::shell
