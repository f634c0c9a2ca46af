#include "shell/single_instance.hpp"

#include <pthread.h>

#include <filesystem>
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

// Never released: the lock and the listener belong to the process for its whole life.
std::optional<platform::InstanceLock> g_lock;
std::filesystem::path g_lock_path;

}  // namespace

void ensure_single_instance() {
  g_lock_path = platform::single_instance_lock_path();
  auto lock = platform::InstanceLock::acquire(g_lock_path);
  if (lock.outcome() == platform::InstanceLock::Outcome::HeldElsewhere) {
    (void)platform::send_wakeup(platform::wakeup_socket_path(g_lock_path));
    end_process(0);
  }
  g_lock.emplace(std::move(lock));
}

void listen_for_wakeups(const fw::App& app) {
  if (!g_lock || g_lock->outcome() != platform::InstanceLock::Outcome::Acquired) return;
  static std::optional<platform::WakeupListener> listener =
      platform::WakeupListener::listen(platform::wakeup_socket_path(g_lock_path));
  if (!listener) return;  // the start goes on; a second start then only ends itself
  try {
    // The handle carries each call over to the main thread.
    std::thread([app] {
      pthread_setname_np(pthread_self(), "wakeup");
      while (listener->wait()) {
        // The user asked for the box through another program: no event of ours carries the time.
        app.note_user_request();
        toggle_box(app);
      }
    }).detach();
  } catch (const std::system_error&) {
    listener.reset();
  }
}

}  // namespace quivo::shell
