/*
 * Keeps a log-on session to one instance through a named mutex. The name from find_instance_place
 * goes to InstanceLock::acquire, and a start that finds the mutex taken can reach the first
 * instance's window with wake_running_instance.
 */
#include "platform/single_instance.hpp"

#include <utility>

#include "platform/path_text.hpp"
#include "platform/win32/single_instance.hpp"
#include "platform/win32/wide.hpp"

namespace quivo::platform {

InstancePlace find_instance_place(const EnvLookup& /*env*/) {
  return {path_from_text(kSingleInstanceName), {}};
}

// The lock is the open handle itself: the mutex is created unowned and not waited on here, so its
// name stays taken only while a handle is open.
struct InstanceLock::Held {
  win32::Handle mutex;
};

InstanceLock InstanceLock::acquire(const std::filesystem::path& path) {
  // No namespace prefix: the mutex belongs to this user's log-on session.
  win32::Handle mutex(::CreateMutexW(nullptr, FALSE, path.c_str()));
  if (!mutex.valid()) {
    return {Outcome::Unavailable, nullptr,
            "cannot create the mutex " + path_to_text(path) + ": " +
                win32::error_text(::GetLastError())};
  }
  // CreateMutexW also returns a valid handle when the name exists; only the last error tells the
  // two cases apart.
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    return {Outcome::HeldElsewhere, nullptr, {}};
  }
  return {Outcome::Acquired, std::make_unique<Held>(Held{std::move(mutex)}), {}};
}

InstanceLock::InstanceLock(Outcome outcome, std::unique_ptr<Held> held, std::string error)
    : outcome_(outcome), held_(std::move(held)), error_(std::move(error)) {}
InstanceLock::InstanceLock(InstanceLock&& other) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept = default;
InstanceLock::~InstanceLock() = default;

bool wake_running_instance() {
  HWND window = ::FindWindowW(kBoxWindowClass, nullptr);
  if (window == nullptr) return false;
  ::SendMessageW(window, kWakeUpMessage, 0, 0);
  return true;
}

}  // namespace quivo::platform
