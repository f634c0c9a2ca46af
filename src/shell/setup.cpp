/*
 * Brings the program up once the loop is ready, each step building on what earlier ones left
 * behind. The configuration is in the shared state before register_toggle_box reads the hotkey
 * text from it, and the tray icon exists before build_tray_menu looks it up. A failed hotkey or
 * Ctrl-C installation does not stop the set-up.
 */
#include "shell/setup.hpp"

#include <optional>
#include <string>

#include "app/icon.hpp"
#include "core/autostart_sync.hpp"
#include "core/config.hpp"
#include "core/fatal_error.hpp"
#include "core/index_rebuild.hpp"
#include "core/logging.hpp"
#include "shell/core_bridge.hpp"
#include "shell/framework_context.hpp"
#include "shell/names.hpp"
#include "shell/orderly_end.hpp"
#include "shell/process_end.hpp"
#include "shell/shortcuts.hpp"
#include "shell/single_instance.hpp"
#include "shell/tray.hpp"
#include "shell/window_control.hpp"

namespace quivo::shell {
namespace {

// The tray draws the icon at its own height; a larger source keeps it sharp when scaled down.
constexpr unsigned kTrayIconSize = 64;

Result<void> run_setup(const fw::App& app) {
  init_logging();
  listen_for_wakeups(app);  // the instance lock was taken before the application was built

  const AppHandle handle = core_handle(app);
  const AppConfig config = load_config(handle);
  {
    // The lock is held for this assignment only, because register_toggle_box takes the state lock
    // again further down.
    StateGuard guard = lock_state(*handle.state);
    *guard = config;
  }
  sync_autostart(handle, *handle.state, config.general.auto_start);

  if (auto tray = app.create_tray_icon(main_tray_options()); !tray) return tray.failure();
  if (auto menu = build_tray_menu(app); !menu) return menu;
  if (const auto tray = main_tray(app)) {
    app.on_menu_event(on_tray_menu_event);
    (void)tray->on_event([app](const fw::TrayIconEvent& event) { on_tray_icon_event(app, event); });
  }

  (void)register_toggle_box(app);
  start_startup_index_thread(handle, config.general.search_paths, config.general.blacklist_dirs);
  (void)install_ctrl_c_handler(app);
  return {};
}

}  // namespace

fw::TrayIconOptions main_tray_options() {
  fw::TrayIconOptions options;
  options.id = std::string(kMainTrayId);
  options.tooltip = std::string(kTrayTooltip);
  // When no icon can be loaded, the option keeps its default and the tray icon is still requested.
  if (auto icon = app::load_icon(kTrayIconSize)) options.icon = framework_image(*icon);
  options.menu_on_left_click = false;
  return options;
}

Result<void> setup(const fw::App& app) {
  try {
    return run_setup(app);
  } catch (const FatalError& e) {
    // A FatalError ends the process here, while other standard exceptions go back to the framework
    // as an Error.
    fatal_exit(e.what());
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

}  // namespace quivo::shell
