// The set-up hook: runs once on the main thread when the loop is ready and the box exists.
#pragma once

#include "framework/app.hpp"

namespace quivo::shell {

// The tray icon "main": tooltip "易跃 Quivo", the program's icon, the menu on the right button
// only.
fw::TrayIconOptions main_tray_options();

// Logging, wake-ups of later starts (single_instance.hpp), configuration, start at logon, tray
// icon and menu with their handlers, the toggle shortcut, the start-up index build and console
// signal handling, in this order. An error of the tray icon or its menu is returned (the framework
// then ends the program).
Result<void> setup(const fw::App& app);

}  // namespace quivo::shell
