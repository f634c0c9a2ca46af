/*
 * Applies the two save commands to the shared configuration. Both change it and write config.json
 * under one hold of the state lock, so file and memory follow the same order of saves. The
 * follow-up work, which runs even after a failed write, starts once the guard is gone, as the lock
 * is not re-entrant.
 */
#include "core/config_commands.hpp"

#include <utility>

#include "core/autostart_sync.hpp"
#include "core/hotkey.hpp"
#include "core/index_rebuild.hpp"

namespace quivo {
namespace {

SaveResult saved_or(bool saved, const char* not_saved) {
  if (saved) return SaveResult{true, std::nullopt};
  return SaveResult{false, std::vector<std::string>{not_saved}};
}

}  // namespace

SaveResult save_general(const AppHandle& app, GeneralConfig general) {
  const bool wanted_auto_start = general.auto_start;
  bool folders_changed;
  bool saved;
  {
    StateGuard guard = lock_state(*app.state);
    // Has to come before the move below empties the argument. The comparison is by order too, so
    // reordered folders count as changed.
    folders_changed = guard->general.search_paths != general.search_paths;
    guard->general = std::move(general);
    saved = save_config(app, *guard).ok();
  }
  sync_autostart(app, *app.state, wanted_auto_start);
  if (folders_changed) start_reindex_thread(app);
  return saved_or(saved, kGeneralNotSaved);
}

SaveResult save_shortcuts(const AppHandle& app, Shortcuts shortcuts) {
  if (!shortcuts.toggle_box.empty() && !parse_hotkey_text(shortcuts.toggle_box)) {
    return SaveResult{false, std::vector<std::string>{kHotkeyInvalid}};
  }
  bool saved;
  {
    StateGuard guard = lock_state(*app.state);
    guard->shortcuts.toggle_box = std::move(shortcuts.toggle_box);
    saved = save_config(app, *guard).ok();
  }
  // Without a callback there is nothing to register, which counts as success.
  const bool registered = !app.register_toggle_box || app.register_toggle_box(app);
  SaveResult result = saved_or(saved, kShortcutsNotSaved);
  if (!registered) {
    result.ok = false;
    if (!result.failed) result.failed.emplace();
    result.failed->push_back(kHotkeyNotRegistered);
  }
  return result;
}

}  // namespace quivo
