#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/linux/fd.hpp"

namespace quivo::platform {
namespace {

using linux_impl::Fd;

ReplaceStatus write_and_sync(const std::filesystem::path& tmp, std::string_view contents) {
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return ReplaceStatus::failure(tmp, errno);
  while (!contents.empty()) {
    const ssize_t n = ::write(fd.get(), contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReplaceStatus::failure(tmp, errno);
    if (n == 0) return ReplaceStatus::failure(tmp, EIO);
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd.get()) != 0) return ReplaceStatus::failure(tmp, errno);
  if (fd.close() != 0) return ReplaceStatus::failure(tmp, errno);
  return ReplaceStatus::success();
}

}  // namespace

std::string ReplaceStatus::reason() const {
  return ok() ? std::string() : std::generic_category().message(error_);
}

std::string ReplaceStatus::error() const {
  return ok() ? std::string() : file_.string() + ": " + reason();
}

Status ReplaceStatus::status() const {
  return ok() ? Status::success() : Status::failure(error());
}

ReplaceStatus replace_file(const std::filesystem::path& file, std::string_view contents,
                           const RenameFn& rename) {
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  ::unlink(tmp.c_str());  // a left-over from a failed replacement; a failure shows in the next step

  ReplaceStatus written = write_and_sync(tmp, contents);
  if (!written.ok()) return written;
  const int error =
      rename ? rename(tmp, file) : (std::rename(tmp.c_str(), file.c_str()) == 0 ? 0 : errno);
  if (error != 0) return ReplaceStatus::failure(file, error);

  // Make the rename itself last across a power loss; the new content is in place either way.
  Fd dir(::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return ReplaceStatus::success();
}

}  // namespace quivo::platform
