// An advisory lock across processes around a read-modify-write of one stored file. The lock is
// taken on a companion file, "<file>.lock" in the same folder, which is never removed (removing
// it would let two processes hold "the" lock on two different files).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/result.hpp"

namespace quivo::platform {

class FileLock {
 public:
  // Blocks until the lock on `file`'s companion lock file is held. Fails with a displayable text
  // when the lock file cannot be created or locked; callers then go on unlocked, as a single
  // process would.
  static Result<FileLock> acquire(const std::filesystem::path& file);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock();  // releases the lock

 private:
  struct Held;  // the open, locked lock file, in the platform's own handle type
  explicit FileLock(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

}  // namespace quivo::platform
