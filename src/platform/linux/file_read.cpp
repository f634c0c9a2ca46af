#include "platform/file_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/linux/fd.hpp"

namespace quivo::platform {
namespace {

ReadOutcome failed(int error, std::string& contents, std::string* reason) {
  contents.clear();
  if (reason != nullptr) *reason = std::generic_category().message(error);
  return ReadOutcome::kFailed;
}

}  // namespace

ReadOutcome read_whole_file(const std::filesystem::path& file, std::string& contents,
                            std::string* reason) {
  contents.clear();
  const linux_impl::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return ReadOutcome::kMissing;
    return failed(errno, contents, reason);
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno, contents, reason);
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return ReadOutcome::kRead;
}

}  // namespace quivo::platform
