#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/linux/fd.hpp"

namespace quivo::platform {

// Closing the only descriptor of the open file description releases the lock.
struct FileLock::Held {
  linux_impl::Fd fd;
};

FileLock::FileLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FileLock::FileLock(FileLock&& other) noexcept = default;
FileLock& FileLock::operator=(FileLock&& other) noexcept = default;
FileLock::~FileLock() = default;

Result<FileLock> FileLock::acquire(const std::filesystem::path& file) {
  std::filesystem::path lock_path = file;
  lock_path += ".lock";
  // Never through a link, and never anything but this user's own file: the lock must not be
  // something another user planted (a FIFO would block, a link lead anywhere).
  linux_impl::Fd fd(
      ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (fd.get() < 0)
    return Error{lock_path.string() + ": " + std::generic_category().message(errno)};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return Error{lock_path.string() + ": not a file of this user"};
  }
  // flock locks the open file description: two FileLocks of one process exclude each other as
  // well, so threads serialise the same way processes do.
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    return Error{lock_path.string() + ": " + std::generic_category().message(errno)};
  }
  return FileLock(std::make_unique<Held>(Held{std::move(fd)}));
}

}  // namespace quivo::platform
