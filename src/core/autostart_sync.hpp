// Keeping the system's start-at-logon registration and the flag autoStart in step.
#pragma once

namespace quivo {

struct AppHandle;
class AppState;

// Makes the registration follow `wanted`; when the system ends up in the other state, records
// that state in autoStart and saves the configuration. The caller must not hold the state lock.
void sync_autostart(const AppHandle& app, AppState& state, bool wanted);

}  // namespace quivo
