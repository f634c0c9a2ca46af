#include "platform/single_instance.hpp"

#include <utility>

#include "platform/path_text.hpp"
#include "platform/win32/single_instance.hpp"
#include "platform/win32/wide.hpp"

namespace quivo::platform {

InstancePlace find_instance_place(const EnvLookup& /*env*/) {
  return {path_from_text(kSingleInstanceName), {}};
}

InstanceLock InstanceLock::acquire(const std::filesystem::path& path) {
  // No namespace prefix: the mutex belongs to this user's log-on session.
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, path.c_str());
  if (mutex == nullptr) {
    return {Outcome::Unavailable, -1,
            "cannot create the mutex " + path_to_text(path) + ": " +
                win32::error_text(::GetLastError())};
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return {Outcome::HeldElsewhere, -1, {}};
  }
  return {Outcome::Acquired, reinterpret_cast<std::intptr_t>(mutex), {}};
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : outcome_(other.outcome_),
      handle_(std::exchange(other.handle_, -1)),
      error_(std::move(other.error_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    outcome_ = other.outcome_;
    handle_ = std::exchange(other.handle_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool wake_running_instance() {
  HWND window = ::FindWindowW(kBoxWindowClass, nullptr);
  if (window == nullptr) return false;
  ::SendMessageW(window, kWakeUpMessage, 0, 0);
  return true;
}

}  // namespace quivo::platform
