// One running instance per user. Linux: an exclusive lock on the file `Quivo_SingleInstance` in
// the user's runtime folder. Windows: the named mutex `Quivo_SingleInstance` of the user's log-on
// session. Either lives as long as its handle, so the system releases it when the holder ends,
// however it ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/app_dirs.hpp"

namespace quivo::platform {

inline constexpr std::string_view kSingleInstanceName = "Quivo_SingleInstance";

// Linux: $XDG_RUNTIME_DIR/Quivo_SingleInstance; without a usable runtime folder, a file of the
// temporary folder ($TMPDIR, else /tmp) whose name carries the user id:
// Quivo_SingleInstance-<uid>. Windows: the mutex name itself, Quivo_SingleInstance.
std::filesystem::path single_instance_lock_path(const EnvLookup& env = process_env);

class InstanceLock {
 public:
  enum class Outcome {
    Acquired,       // this process is the running instance now
    HeldElsewhere,  // another process holds the lock: an instance runs already
    Unavailable,    // the lock could not be made (see error()); the start goes on without it
  };

  // Linux: opens (creating when missing, mode 0600) and locks `path` without waiting. The file
  // must be a regular file owned by this user: one planted by someone else counts as Unavailable.
  // The descriptor is closed on exec, so neither a restart nor a started program inherits the
  // lock. Windows: creates the mutex named `path` (not initially owned, no security attributes);
  // HeldElsewhere when it exists already, Unavailable when it cannot be created.
  static InstanceLock acquire(const std::filesystem::path& path);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();  // releases the lock

  Outcome outcome() const { return outcome_; }
  const std::string& error() const { return error_; }

 private:
  InstanceLock(Outcome outcome, std::intptr_t handle, std::string error)
      : outcome_(outcome), handle_(handle), error_(std::move(error)) {}

  Outcome outcome_;
  std::intptr_t handle_;  // a file descriptor on Linux, a HANDLE on Windows; -1 for none
  std::string error_;
};

}  // namespace quivo::platform
