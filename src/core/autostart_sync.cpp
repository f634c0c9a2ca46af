/*
 * Switches the start-at-logon registration only when it differs from the wanted flag, and touches
 * the configuration only when the switch did not take. The system calls come before the state
 * lock, so a slow one holds up no other thread.
 */
#include "core/autostart_sync.hpp"

#include "core/app_handle.hpp"
#include "core/config.hpp"
#include "core/logging.hpp"
#include "platform/autostart.hpp"

namespace quivo {
void sync_autostart(const AppHandle& app, AppState& state, bool wanted) {
  // An unreadable state counts as off, so wanted=false then returns without calling disable().
  const bool current = app.autostart->is_enabled().value_or(false);
  if (current == wanted) return;

  bool result;
  if (wanted) {
    const Result<void> status = app.autostart->enable();
    if (status.ok()) {
      result = true;
    } else {
      log_for(kLogConfig).warn("Failed to enable autostart: {}", status.error());
      result = app.autostart->is_enabled().value_or(false);
    }
  } else {
    const Result<void> status = app.autostart->disable();
    if (status.ok()) {
      result = false;
    } else {
      log_for(kLogConfig).warn("Failed to disable autostart: {}", status.error());
      // If unreadable here, the registration counts as still on.
      result = app.autostart->is_enabled().value_or(true);
    }
  }
  if (result == wanted) return;

  StateGuard guard = lock_state(state);
  if (guard->general.auto_start == result) return;
  log_for(kLogConfig).info("Autostart diverged: config={}, os={}", wanted, result);
  guard->general.auto_start = result;
  (void)save_config(app, *guard);  // a failure is logged, and the state holds the value
}

}  // namespace quivo
