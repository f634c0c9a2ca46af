#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quivo::platform {

std::optional<FileLock> FileLock::acquire(const std::filesystem::path& file, std::string* error) {
  std::filesystem::path lock_path = file;
  lock_path += ".lock";
  // Never through a link, and never anything but this user's own file: the lock must not be
  // something another user planted (a FIFO would block, a link lead anywhere).
  const int fd =
      ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    if (error != nullptr) {
      *error = lock_path.string() + ": " + std::generic_category().message(errno);
    }
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    if (error != nullptr) *error = lock_path.string() + ": not a file of this user";
    return std::nullopt;
  }
  // flock locks the open file description: two FileLocks of one process exclude each other as
  // well, so threads serialise the same way processes do.
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int failure = errno;
    ::close(fd);
    if (error != nullptr) {
      *error = lock_path.string() + ": " + std::generic_category().message(failure);
    }
    return std::nullopt;
  }
  return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  // Closing the only descriptor of the open file description releases the lock.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace quivo::platform
