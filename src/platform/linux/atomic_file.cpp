#include "platform/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

// A temporary file of `target_name` is named "<target_name>.tmp." and the six letters or digits
// that mkostemp puts in place of "XXXXXX".
constexpr std::string_view kTemporaryInfix = ".tmp.";
constexpr std::string_view kUniquePattern = "XXXXXX";

bool is_temporary_of(std::string_view name, std::string_view target_name) {
  if (!name.starts_with(target_name)) return false;
  name.remove_prefix(target_name.size());
  if (!name.starts_with(kTemporaryInfix)) return false;
  name.remove_prefix(kTemporaryInfix.size());
  return name.size() == kUniquePattern.size() && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
         });
}

// Creates this writer's temporary file in `folder` and locks it for as long as the descriptor (or
// a duplicate of it) stays open: remove_stale_temporaries leaves a locked temporary alone. A name
// that a cleaner removed in the moment between its creation and the lock is given up for a new
// one. `path` receives the name; the result is the descriptor, or -1 with errno set.
int create_temporary(const std::filesystem::path& folder, const std::filesystem::path& target,
                     std::string& path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    path = (folder / target.filename()).string();
    path += kTemporaryInfix;
    path += kUniquePattern;
    Fd fd(::mkostemp(path.data(), O_CLOEXEC));
    if (fd.get() < 0) return -1;
    // Without the lock (a file system that has none) the writer goes on as before.
    int rc;
    do {
      rc = ::flock(fd.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || info.st_nlink > 0) return fd.release();
  }
  errno = ENOENT;
  return -1;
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

Result<void> ReplaceStatus::result() const {
  return ok() ? Result<void>{} : Error{error()};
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
  std::string name;
  Fd fd(create_temporary(folder, target, name));
  if (fd.get() < 0) {
    std::filesystem::path tmp = target;
    tmp += ".tmp";
    return ReplaceStatus::failure(tmp, errno);
  }
  TemporaryFile tmp{std::filesystem::path(name)};
  // The lock on the temporary file lasts through the rename: closing `fd` below (to see a delayed
  // write error) would release it, a duplicate of the descriptor keeps it.
  const Fd keeps_lock(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));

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

void remove_stale_temporaries(const std::filesystem::path& file) {
  std::filesystem::path target;
  if (resolve_links(file, target) != 0) return;
  const std::filesystem::path folder =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  const std::string target_name = target.filename().string();

  const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return;
  std::vector<std::string> names;
  {
    const int listed = ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
    if (listed < 0) return;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listed), &::closedir);
    if (!listing) {
      ::close(listed);
      return;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
      if (is_temporary_of(entry->d_name, target_name)) names.emplace_back(entry->d_name);
    }
  }

  for (const std::string& name : names) {
    // Only a regular file of this user, looked at without following a link; opened only then, and
    // still never through a link, so that nothing else is ever opened by this name.
    struct stat named {};
    if (::fstatat(dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) {
      continue;
    }
    const Fd fd(::openat(dir.get(), name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
      continue;
    }
    // A live writer holds the lock on its temporary file until its rename.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat still {};
    if (::fstatat(dir.get(), name.c_str(), &still, AT_SYMLINK_NOFOLLOW) != 0 ||
        still.st_dev != opened.st_dev || still.st_ino != opened.st_ino) {
      continue;
    }
    ::unlinkat(dir.get(), name.c_str(), 0);
  }
}

}  // namespace quivo::platform
