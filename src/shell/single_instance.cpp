#include "shell/single_instance.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "core/logging.hpp"
#include "platform/wakeup.hpp"
#include "shell/names.hpp"
#include "shell/process_end.hpp"
#include "shell/window_control.hpp"

namespace quivo::shell {
namespace {

constexpr std::chrono::milliseconds kRetryEvery{20};

// Never released: the lock and the listener belong to the process for its whole life.
platform::InstancePlace g_place;
std::optional<platform::InstanceLock> g_lock;
std::optional<platform::WakeupListener> g_listener;
std::string g_listen_error;

spdlog::logger& logger() {
  return log_for(kLogSingleInstance);
}

void toggle_when_ready(const fw::App& app) {
  const auto box = app.window(kBoxLabel);
  if (!box) return;
  // A wake-up that comes while the box's page still loads (a second start in the first moments of
  // this one) is carried out once the page can show what the box holds.
  (void)box->when_page_ready([app] {
    // The user asked for the box through another program: no event of ours carries the time.
    app.note_user_request();
    toggle_box(app);
  });
}

}  // namespace

WakeAttempt wake_running_instance(const std::filesystem::path& lock_path,
                                  std::chrono::milliseconds patience) {
  using Outcome = WakeAttempt::Outcome;
  const std::filesystem::path socket = platform::wakeup_socket_path(lock_path);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    switch (platform::send_wakeup(socket)) {
      case platform::WakeupSent::Delivered:
        return {Outcome::Woken, std::nullopt, {}};
      case platform::WakeupSent::Unreachable:
        return {Outcome::GaveUp, std::nullopt,
                "the wake-up socket " + socket.string() +
                    " cannot be reached (a path too long for a socket, or not this user's socket)"};
      case platform::WakeupSent::NotListening:
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return {Outcome::GaveUp, std::nullopt,
              "nothing listened at " + socket.string() + " within " +
                  std::to_string(patience.count()) + " ms"};
    }
    std::this_thread::sleep_for(kRetryEvery);
    // The instance may have ended meanwhile: then this start is the instance.
    auto lock = platform::InstanceLock::acquire(lock_path);
    if (lock.outcome() == platform::InstanceLock::Outcome::Acquired) {
      return {Outcome::LockTaken, std::move(lock), {}};
    }
  }
}

void ensure_single_instance() {
  g_place = platform::find_instance_place();
  auto lock = platform::InstanceLock::acquire(g_place.lock);
  if (lock.outcome() == platform::InstanceLock::Outcome::HeldElsewhere) {
    auto attempt = wake_running_instance(g_place.lock, kWakeupPatience);
    switch (attempt.outcome) {
      case WakeAttempt::Outcome::Woken:
        end_process(0);
      case WakeAttempt::Outcome::GaveUp:
        // The one line a second start writes: the user asked for the box and it will not show.
        init_logging();
        logger().warn("Another instance holds {} but did not take the wake-up: {}; this start ends",
                      g_place.lock.string(), attempt.reason);
        end_process(0);
      case WakeAttempt::Outcome::LockTaken:
        lock = std::move(*attempt.lock);
        break;
    }
  }
  g_lock.emplace(std::move(lock));
  if (g_lock->outcome() != platform::InstanceLock::Outcome::Acquired) return;
  // Listening at once: a second start from now on finds the socket and queues its wake-up.
  auto listener = platform::WakeupListener::listen(platform::wakeup_socket_path(g_place.lock));
  if (listener) {
    g_listener.emplace(std::move(*listener));
  } else {
    g_listen_error = listener.error();
  }
}

void listen_for_wakeups(const fw::App& app) {
  for (const auto& refusal : g_place.refused) {
    logger().warn("Refused a folder for the instance lock and wake-up socket: {}", refusal.reason);
  }
  if (!g_place.refused.empty()) {
    if (g_place.lock.empty()) {
      logger().warn(
          "No safe folder for the instance lock: this start runs without single-instance "
          "protection");
    } else {
      logger().info("The instance lock and wake-up socket are in {}",
                    g_place.lock.parent_path().string());
    }
  }
  if (!g_lock || g_lock->outcome() != platform::InstanceLock::Outcome::Acquired) return;
  if (!g_listener) {
    logger().warn("{}; a second start cannot show the box", g_listen_error);
    return;
  }
  try {
    // The handle carries each call over to the main thread.
    std::thread([app] {
      pthread_setname_np(pthread_self(), "wakeup");
      try {
        while (g_listener->wait()) toggle_when_ready(app);
      } catch (const std::exception& e) {
        logger().warn("Wake-ups are no longer heard: {}", e.what());
      }
    }).detach();
  } catch (const std::system_error& e) {
    logger().warn("Wake-ups cannot be heard: {}", e.what());
    g_listener->remove_socket();
  }
}

void stop_listening_for_wakeups() {
  if (g_listener) g_listener->remove_socket();
}

}  // namespace quivo::shell
