// One running instance per user. Linux: an exclusive lock on the file `Quivo_SingleInstance` in a
// folder only this user can enter. Windows: the named mutex `Quivo_SingleInstance` of the user's
// log-on session. Either lives as long as its handle, so the system releases it when the holder
// ends, however it ends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_dirs.hpp"

namespace quivo::platform {

inline constexpr std::string_view kSingleInstanceName = "Quivo_SingleInstance";

// Where the instance lock is, and the folders passed over on the way there.
struct InstancePlace {
  // Linux: Quivo_SingleInstance in the first safe one of these folders: $XDG_RUNTIME_DIR (when
  // set), <temp>/quivo-<uid>, <temp>/quivo-<uid>.1, ... <temp>/quivo-<uid>.9, first with <temp>
  // = $TMPDIR (when set), then with /tmp. Empty when none is safe. Windows: the mutex name.
  std::filesystem::path lock;
  struct Refusal {
    std::filesystem::path folder;
    std::string reason;  // a sentence: "/tmp/quivo-1000 is a symbolic link"
  };
  std::vector<Refusal> refused;
};

// Linux: a folder is safe when it is a real folder (not a link to one) owned by this user with no
// permission for the group or others, when only root and this user can rename the folders above
// it, and when what it holds at the lock's and the wake-up socket's names (if anything) is this
// user's regular file and socket. The temporary folders are made (0700) when missing; a folder
// that is not safe is left as it is. Every start with the same environment finds the same place
// as long as nobody changes the folders meanwhile.
InstancePlace find_instance_place(const EnvLookup& env = process_env);

class InstanceLock {
 public:
  enum class Outcome {
    Acquired,       // this process is the running instance now
    HeldElsewhere,  // another process holds the lock: an instance runs already
    Unavailable,    // the lock could not be made (see error()); the start goes on without it
  };

  // Linux: opens (creating when missing, mode 0600) and locks `path` without waiting. Its folder
  // must be private to this user (see find_instance_place) and the file a regular file of this
  // user; anything else counts as Unavailable and is neither opened nor followed. The descriptor
  // is closed on exec, so neither a restart nor a started program inherits the lock. Windows:
  // creates the mutex named `path` (not initially owned, no security attributes); HeldElsewhere
  // when it exists already, Unavailable when it cannot be created.
  static InstanceLock acquire(const std::filesystem::path& path);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  ~InstanceLock();  // releases the lock

  Outcome outcome() const { return outcome_; }
  const std::string& error() const { return error_; }

 private:
  struct Held;  // the locked file or the mutex, in the platform's own handle type
  InstanceLock(Outcome outcome, std::unique_ptr<Held> held, std::string error);

  Outcome outcome_;
  std::unique_ptr<Held> held_;  // null unless Acquired
  std::string error_;
};

}  // namespace quivo::platform
