/*
 * Reads a file block by block up to its end, without relying on a size asked for beforehand. A
 * missing file gives an empty optional, an empty file an empty string, and other failures an
 * error.
 */
#include "platform/file_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/linux/fd.hpp"

namespace quivo::platform {
namespace {

Error failed(int error) {
  return Error{std::generic_category().message(error)};
}

}  // namespace

Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& file) {
  const linux_impl::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return failed(errno);
  }
  std::string contents;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    // A short read is no sign of the end; only zero bytes are.
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(contents));
}

}  // namespace quivo::platform
