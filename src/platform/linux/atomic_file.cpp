#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "platform/linux/fd.hpp"

namespace quivo::platform {
namespace {

using linux_impl::Fd;

// Writes all of `contents` to `fd`, repeating partial and interrupted writes, and syncs it.
int write_all_and_sync(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

// The file that `file` finally names: a symbolic link (or a chain of them) is followed to its
// target, relative links from the folder of the link. A dangling link gives the path it points
// at, so that the write creates it. ELOOP for a chain that does not end.
int resolve_links(const std::filesystem::path& file, std::filesystem::path& out) {
  std::filesystem::path current = file;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(current, error);
    if (error || !std::filesystem::is_symlink(status)) {
      out = current;
      return 0;
    }
    const std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) return error.value();
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return ELOOP;
}

// Removes the temporary file unless disarmed (after the rename consumed it).
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void disarm() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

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
  std::filesystem::path target;
  if (const int error = resolve_links(file, target); error != 0) {
    return ReplaceStatus::failure(file, error);
  }
  const std::filesystem::path folder =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();

  // A name of its own for every writer, in the target's folder so that the rename stays within
  // one file system: two writers never remove or overwrite each other's temporary file.
  std::string pattern = (folder / target.filename()).string() + ".tmp.XXXXXX";
  Fd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    std::filesystem::path tmp = target;
    tmp += ".tmp";
    return ReplaceStatus::failure(tmp, errno);
  }
  TemporaryFile tmp{std::filesystem::path(pattern)};

  // mkostemp makes the file private; a file being replaced keeps the permissions it had.
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) ::fchmod(fd.get(), existing.st_mode & 07777);

  if (const int error = write_all_and_sync(fd.get(), contents); error != 0) {
    return ReplaceStatus::failure(tmp.path(), error);
  }
  if (fd.close() != 0) return ReplaceStatus::failure(tmp.path(), errno);
  const int error = rename ? rename(tmp.path(), target)
                           : (std::rename(tmp.path().c_str(), target.c_str()) == 0 ? 0 : errno);
  if (error != 0) return ReplaceStatus::failure(target, error);
  tmp.disarm();

  // Make the rename itself last across a power loss; the new content is in place either way.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return ReplaceStatus::success();
}

}  // namespace quivo::platform
