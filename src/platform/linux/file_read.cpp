#include "platform/file_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quivo::platform {

ReadOutcome read_whole_file(const std::filesystem::path& file, std::string& contents) {
  contents.clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kFailed;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      contents.clear();
      return ReadOutcome::kFailed;
    }
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ReadOutcome::kRead;
}

}  // namespace quivo::platform
