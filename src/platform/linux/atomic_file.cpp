#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace quivo::platform {
namespace {

Status failure(const std::filesystem::path& file, int error) {
  return Status::failure(file.string() + ": " + std::generic_category().message(error));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result (a delayed write error shows here).
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Status write_and_sync(const std::filesystem::path& tmp, std::string_view contents) {
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return failure(tmp, errno);
  while (!contents.empty()) {
    const ssize_t n = ::write(fd.get(), contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(tmp, errno);
    if (n == 0) return failure(tmp, EIO);
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd.get()) != 0) return failure(tmp, errno);
  if (fd.close() != 0) return failure(tmp, errno);
  return Status::success();
}

}  // namespace

Status replace_file(const std::filesystem::path& file, std::string_view contents) {
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  Status written = write_and_sync(tmp, contents);
  if (written.ok() && ::rename(tmp.c_str(), file.c_str()) != 0) written = failure(file, errno);
  if (!written.ok()) ::unlink(tmp.c_str());
  return written;
}

}  // namespace quivo::platform
