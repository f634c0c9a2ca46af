// An advisory lock across processes around a read-modify-write of one stored file. The lock is
// taken on a companion file, "<file>.lock" in the same folder, which is never removed (removing
// it would let two processes hold "the" lock on two different files).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace quivo::platform {

class FileLock {
 public:
  // Blocks until the lock on `file`'s companion lock file is held. Fails with a displayable text
  // when the lock file cannot be created or locked; callers then go on unlocked, as a single
  // process would.
  static Result<FileLock> acquire(const std::filesystem::path& file);

  // acquire with the lock as an optional and the error text in `*error`, for the callers that
  // still take it this way (the index file's repair); new code uses the Result.
  static std::optional<FileLock> acquire(const std::filesystem::path& file, std::string* error) {
    auto lock = acquire(file);
    if (lock) return std::move(*lock);
    if (error != nullptr) *error = lock.error();
    return std::nullopt;
  }

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock();  // releases the lock

 private:
  struct Held;  // the open, locked lock file, in the platform's own handle type
  explicit FileLock(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

}  // namespace quivo::platform
