/*
 * Holders exclude each other, across processes too, through a lock on the first byte of a side
 * file; the guarded file itself is not opened. The lock lasts as long as the FileLock that acquire
 * returns or the one it is moved into.
 */
#include "platform/file_lock.hpp"

#include <utility>

#include "platform/path_text.hpp"
#include "platform/win32/wide.hpp"

namespace quivo::platform {

// Unlocked, then closed, when dropped.
struct FileLock::Held {
  // The destructor body runs before members are destroyed, so the handle is still open for the
  // unlock.
  win32::Handle file;
  ~Held() {
    OVERLAPPED at{};
    ::UnlockFileEx(file.get(), 0, 1, 0, &at);
  }
};

FileLock::FileLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FileLock::FileLock(FileLock&& other) noexcept = default;
FileLock& FileLock::operator=(FileLock&& other) noexcept = default;
FileLock::~FileLock() = default;

Result<FileLock> FileLock::acquire(const std::filesystem::path& file) {
  std::filesystem::path lock_file = file;
  lock_file += L".lock";
  win32::Handle handle(::CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    return Error{path_to_text(lock_file) + ": " + win32::error_text(::GetLastError())};
  }
  OVERLAPPED at{};
  // Without LOCKFILE_FAIL_IMMEDIATELY this call blocks until the present holder lets go.
  if (!::LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    return Error{path_to_text(lock_file) + ": " + win32::error_text(::GetLastError())};
  }
  // Built in place: Held cannot move (its destructor unlocks).
  return FileLock(std::unique_ptr<Held>(new Held{std::move(handle)}));
}

}  // namespace quivo::platform
