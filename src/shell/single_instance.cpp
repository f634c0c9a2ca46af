#include "shell/single_instance.hpp"

#include <pthread.h>

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/single_instance.hpp"
#include "platform/wakeup.hpp"
#include "shell/process_end.hpp"
#include "shell/window_control.hpp"

namespace quivo::shell {
namespace {

// Toggles the box at every wake-up; the handle carries each call over to the main thread.
void listen_for_wakeups(const fw::App& app, const std::filesystem::path& socket) {
  // Never released, like the lock: the listener belongs to the process for its whole life.
  static std::optional<platform::WakeupListener> listener =
      platform::WakeupListener::listen(socket);
  if (!listener) return;  // the start goes on; a second start then only ends itself
  try {
    std::thread([app] {
      pthread_setname_np(pthread_self(), "wakeup");
      while (listener->wait()) toggle_box(app);
    }).detach();
  } catch (const std::system_error&) {
    listener.reset();
  }
}

}  // namespace

void ensure_single_instance(const fw::App& app) {
  static std::optional<platform::InstanceLock> held;
  const auto lock_path = platform::single_instance_lock_path();
  auto lock = platform::InstanceLock::acquire(lock_path);
  if (lock.outcome() == platform::InstanceLock::Outcome::HeldElsewhere) {
    (void)platform::send_wakeup(platform::wakeup_socket_path(lock_path));
    end_process(0);
  }
  const bool acquired = lock.outcome() == platform::InstanceLock::Outcome::Acquired;
  held.emplace(std::move(lock));
  if (acquired) listen_for_wakeups(app, platform::wakeup_socket_path(lock_path));
}

}  // namespace quivo::shell
