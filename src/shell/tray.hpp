// The tray icon's menu ("设置", "退出") and the settings window it opens.
#pragma once

#include <optional>

#include "framework/app.hpp"

namespace quivo::shell {

// The tray icon "main", when it exists.
std::optional<fw::TrayIcon> main_tray(const fw::App& app);

// Gives the tray icon "main" a fresh menu: "设置" (id "settings") above "退出" (id "quit").
// Succeeds without doing anything when there is no such icon; otherwise the first error.
Result<void> build_tray_menu(const fw::App& app);

// The menu-event listener: "quit" ends the program, "settings" opens the settings window; other
// ids are ignored.
void on_tray_menu_event(const fw::App& app, const fw::MenuEvent& event);

// The settings window's definition: the page's settings view, 660 x 520 (at least 540 x 420),
// resizable, centred, created hidden.
fw::WindowDefinition settings_window_definition();

// Shows and focuses the settings window, creating it first when there is none. A failed creation
// is logged (target quivo_lib) and the next call tries again.
void open_settings_window(const fw::App& app);

}  // namespace quivo::shell
