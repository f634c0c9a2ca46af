// Fixed names the shell shares between its modules: window labels, the tray icon and its menu,
// the event that tells the box page about its window's visibility.
#pragma once

#include <string_view>

namespace quivo::shell {

inline constexpr std::string_view kBoxLabel = "box";
inline constexpr std::string_view kSettingsLabel = "settings";

inline constexpr std::string_view kMainTrayId = "main";
inline constexpr std::string_view kTrayTooltip = "易跃 Quivo";
inline constexpr std::string_view kMenuSettingsId = "settings";
inline constexpr std::string_view kMenuSettingsText = "设置";
inline constexpr std::string_view kMenuQuitId = "quit";
inline constexpr std::string_view kMenuQuitText = "退出";

// Sent to the box page with the window's new visibility (true or false) on every show and hide
// the shell performs.
inline constexpr std::string_view kToggleBoxEvent = "toggle-box";

}  // namespace quivo::shell
