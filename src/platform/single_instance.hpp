// One running instance per user: an exclusive lock on the file `Quivo_SingleInstance` in the
// user's runtime folder. The lock lives as long as the open file, so the system releases it when
// the holder ends, however it ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/app_dirs.hpp"

namespace quivo::platform {

inline constexpr std::string_view kSingleInstanceName = "Quivo_SingleInstance";

// $XDG_RUNTIME_DIR/Quivo_SingleInstance; without a usable runtime folder, a file of the temporary
// folder ($TMPDIR, else /tmp) whose name carries the user id: Quivo_SingleInstance-<uid>.
std::filesystem::path single_instance_lock_path(const EnvLookup& env = process_env);

class InstanceLock {
 public:
  enum class Outcome {
    Acquired,       // this process is the running instance now
    HeldElsewhere,  // another process holds the lock: an instance runs already
    Unavailable,    // the lock could not be made (see error()); the start goes on without it
  };

  // Opens (creating when missing, mode 0600) and locks `path` without waiting. The file must be
  // a regular file owned by this user: one planted by someone else counts as Unavailable. The
  // descriptor is closed on exec, so neither a restart nor a started program inherits the lock.
  static InstanceLock acquire(const std::filesystem::path& path);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();  // releases the lock

  Outcome outcome() const { return outcome_; }
  const std::string& error() const { return error_; }

 private:
  InstanceLock(Outcome outcome, int fd, std::string error)
      : outcome_(outcome), fd_(fd), error_(std::move(error)) {}

  Outcome outcome_;
  int fd_;
  std::string error_;
};

}  // namespace quivo::platform
