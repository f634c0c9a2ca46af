// One running instance per user, and the wake-up that a second start sends to it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/app.hpp"
#include "platform/single_instance.hpp"

namespace quivo::shell {

// How long a second start waits for a running instance that does not listen yet (it is still
// starting, or ending).
inline constexpr std::chrono::milliseconds kWakeupPatience{2000};

// Makes this process the only running instance. Called first thing, before any window or
// connection to the display exists. When another instance holds the lock, the process wakes it
// (the running instance toggles its box) and ends at once with exit code 0, without logging; an
// instance that does not listen yet is waited for (kWakeupPatience), and only when it never
// answers is one warning logged before the end. When the lock cannot be made, the start goes on
// without it. Otherwise the lock is held until the process ends, and wake-ups are queued from now
// on until listen_for_wakeups takes them.
void ensure_single_instance();

// Logs what ensure_single_instance passed over (folders refused for the lock, a socket that
// cannot listen), now that the log is installed; from now on every wake-up toggles the box of
// `app`, once its page is ready. Does nothing more unless this process holds the instance lock.
void listen_for_wakeups(const fw::App& app);

// At an orderly end: removes the wake-up socket (only the one this process made).
void stop_listening_for_wakeups();

// A second start's wake-up of the instance holding the lock at `lock_path`: sent at once when the
// instance listens; otherwise tried again until `patience` has passed, taking the lock instead
// should it come free meanwhile (the instance has ended).
struct WakeAttempt {
  enum class Outcome { Woken, LockTaken, GaveUp } outcome;
  std::optional<platform::InstanceLock> lock;  // LockTaken: the lock, held now
  std::string reason;                          // GaveUp: why
};
WakeAttempt wake_running_instance(const std::filesystem::path& lock_path,
                                  std::chrono::milliseconds patience);

}  // namespace quivo::shell
