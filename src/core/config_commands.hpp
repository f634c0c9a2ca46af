// The bodies of save_general, save_shortcuts and supports_autostart (get_config is answered by
// the command table from the stored configuration).
#pragma once

#include "core/commands.hpp"
#include "core/config.hpp"

namespace quivo {

// What a save answers when config.json could not be written (the new values are in effect).
inline constexpr const char* kGeneralNotSaved = "常规设置未能写入 config.json";
inline constexpr const char* kShortcutsNotSaved = "快捷键设置未能写入 config.json";
// What save_shortcuts answers for a hotkey text that cannot be registered.
inline constexpr const char* kHotkeyInvalid = "热键格式无效";
// What save_shortcuts answers when the system refused a valid hotkey (the text is stored all the
// same, and no hotkey is registered).
inline constexpr const char* kHotkeyNotRegistered = "热键注册失败，可能已被其他程序占用";

// Stores the whole general record and saves it, brings start at logon in line with autoStart,
// and starts one background rebuild when the search folders differ from the stored ones.
SaveResult save_general(const AppHandle& app, GeneralConfig general);

// Refuses a non-empty toggleBox that the hotkey grammar rejects; else stores it as sent, saves
// and re-registers the toggle shortcut.
SaveResult save_shortcuts(const AppHandle& app, Shortcuts shortcuts);

}  // namespace quivo
