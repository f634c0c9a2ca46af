/*
 * Keeps the registered hotkeys in step with the stored text. register_toggle_box copies the text
 * under the state lock, clears what is registered, then parses the text and registers the result
 * with a handler that leads to on_toggle_box_shortcut.
 */
#include "shell/shortcuts.hpp"

#include <string>

#include "core/config.hpp"
#include "core/hotkey.hpp"
#include "core/logging.hpp"
#include "shell/hotkey_keys.hpp"
#include "shell/window_control.hpp"

namespace quivo::shell {
namespace {

spdlog::logger& log() {
  return log_for(kLogShortcuts);
}

// Returns a copy, since the lock is released on return; without a state the text is empty.
std::string stored_toggle_text(const fw::App& app) {
  const auto state = app.state<AppState>();
  if (!state) return {};
  StateGuard guard = lock_state(*state);
  return guard->shortcuts.toggle_box;
}

}  // namespace

bool register_toggle_box(const fw::App& app) {
  const std::string text = stored_toggle_text(app);
  const fw::GlobalShortcuts shortcuts = app.global_shortcuts();
  // Clearing comes before parsing, so an emptied or unparsable text also drops the old hotkey. A
  // failure here does not stop the registration.
  if (auto removed = shortcuts.unregister_all(); !removed) {
    log().warn("Failed to unregister shortcuts: {}", removed.error());
  }
  const auto hotkey = parse_hotkey_text(text);
  if (!hotkey) return true;
  auto registered = shortcuts.register_hotkey(
      framework_hotkey(*hotkey), [app](const fw::Hotkey& key, const fw::ShortcutEvent& e) {
        on_toggle_box_shortcut(app, key, e);
      });
  if (!registered) {
    log().warn("Failed to register toggle_box shortcut: {}", registered.error());
    return false;
  }
  log().info("Registered toggle_box: {}", text);
  return true;
}

void unregister_shortcuts(const fw::App& app) {
  if (auto removed = app.global_shortcuts().unregister_all(); !removed) {
    log().warn("Failed to unregister shortcuts: {}", removed.error());
  }
}

}  // namespace quivo::shell
