// One running instance per user, and the wake-up that a second start sends to it.
#pragma once

#include "framework/app.hpp"

namespace quivo::shell {

// Makes this process the only running instance. Called first thing, before any window or
// connection to the display exists: when another instance holds the lock, the process wakes it
// (the running instance toggles its box) and ends at once with exit code 0, without logging. When
// the lock cannot be made, the start goes on without it. The lock is held until the process ends.
void ensure_single_instance();

// From now on every wake-up toggles the box of `app`. Does nothing unless this process holds the
// instance lock.
void listen_for_wakeups(const fw::App& app);

}  // namespace quivo::shell
