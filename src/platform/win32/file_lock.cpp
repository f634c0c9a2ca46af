#include "platform/file_lock.hpp"

#include <utility>

#include "platform/path_text.hpp"
#include "platform/win32/wide.hpp"

namespace quivo::platform {

std::optional<FileLock> FileLock::acquire(const std::filesystem::path& file, std::string* error) {
  std::filesystem::path lock_file = file;
  lock_file += L".lock";
  win32::Handle handle(::CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    if (error) *error = path_to_text(lock_file) + ": " + win32::error_text(::GetLastError());
    return std::nullopt;
  }
  OVERLAPPED at{};
  if (!::LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    if (error) *error = path_to_text(lock_file) + ": " + win32::error_text(::GetLastError());
    return std::nullopt;
  }
  return FileLock(reinterpret_cast<std::intptr_t>(handle.release()));
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    FileLock dropped(std::move(*this));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ == -1) return;
  const auto handle = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at{};
  ::UnlockFileEx(handle, 0, 1, 0, &at);
  ::CloseHandle(handle);
}

}  // namespace quivo::platform
