#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace quivo {
namespace {

// An open file descriptor, closed when dropped (unless closed before, with its result checked).
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

bool fail(std::string* error, int code) {
  if (error) *error = std::system_category().message(code);
  return false;
}

}  // namespace

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  tmp.replace_extension(target.extension().string() + ".tmp");
  return tmp;
}

bool write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           std::string* error, const RenameFn& rename) {
  const std::filesystem::path tmp = temporary_path_for(target);
  ::unlink(tmp.c_str());  // a left-over from a failed save; a failure shows in the next step

  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail(error, errno);

  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd.get(), data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(error, errno);
    }
    if (written == 0) return fail(error, EIO);
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fsync(fd.get()) != 0) return fail(error, errno);
  if (fd.close() != 0) return fail(error, errno);

  const int code =
      rename ? rename(tmp, target) : (std::rename(tmp.c_str(), target.c_str()) == 0 ? 0 : errno);
  if (code != 0) return fail(error, code);
  // Make the rename itself last across a power loss; the new content is in place either way.
  Fd dir(::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

}  // namespace quivo
