// One running instance per user, and the wake-up that a second start sends to it.
#pragma once

#include "framework/app.hpp"

namespace quivo::shell {

// Makes this process the only running instance. When another one holds the lock, the process
// wakes it (the running instance toggles its box) and ends at once with exit code 0, before
// anything is logged. When the lock cannot be made, the start goes on without it. The lock is held
// until the process ends, and from then on every wake-up toggles the box of `app`.
void ensure_single_instance(const fw::App& app);

}  // namespace quivo::shell
