/*
 * Judges by file type, owner and permission bits whether another user could have a hand in a path,
 * a folder or an entry. One check covers every folder on the way, another the folder itself before
 * and after it is opened, and the descriptor gained there can serve to check entries by name.
 * Errors about the way name the path themselves; the others leave that to the caller.
 */
#include "platform/linux/private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quivo::platform::linux_impl {
namespace {

// The mask leaves at most four octal digits, which fit the buffer with the terminator: 040755
// becomes "0755".
std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// A folder of this user that nobody else may enter; the error says what else it is.
Result<void> private_folder(const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return Error{"is " + file_type_text(info.st_mode)};
  if (info.st_uid != ::geteuid()) return Error{"belongs to user " + std::to_string(info.st_uid)};
  // Any single bit for group or others is enough to refuse: 0710 fails although it lets the group
  // do no more than pass through.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return Error{"is open to others (mode " + mode_text(info.st_mode) + ")"};
  }
  return {};
}

}  // namespace

std::string file_type_text(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFLNK:
      return "a symbolic link";
    case S_IFIFO:
      return "a FIFO";
    case S_IFSOCK:
      return "a socket";
    case S_IFREG:
      return "a regular file";
    case S_IFDIR:
      return "a folder";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    default:
      return "a special file";
  }
}

Result<void> check_unreplaceable(const std::filesystem::path& folder) {
  std::filesystem::path step;
  // Grows the path one part at a time: /run/user/1000 is checked as /, /run, /run/user and
  // /run/user/1000. lstat shows a link as a link, so one on the way is refused as not being a
  // folder.
  for (const auto& part : folder) {
    step /= part;
    struct stat info {};
    if (::lstat(step.c_str(), &info) != 0) {
      return Error{step.string() + " cannot be inspected: " + std::strerror(errno)};
    }
    if (!S_ISDIR(info.st_mode)) return Error{step.string() + " is " + file_type_text(info.st_mode)};
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
      return Error{step.string() + " belongs to user " + std::to_string(info.st_uid)};
    }
    // Others who may write to a folder may rename what is in it, unless the sticky bit keeps
    // each entry to its owner.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
      // Mode 0775 ends up here, while 1777, usual for /tmp, passes.
      return Error{"others may rename what is in " + step.string() + " (mode " +
                   mode_text(info.st_mode) + ")"};
    }
  }
  return {};
}

Result<Fd> open_private_folder(const std::filesystem::path& folder, bool create) {
  // Something already there is no failure yet: the checks below decide whether it will do. The
  // umask can only take bits away from 0700, never open the folder to others.
  if (create && ::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return Error{std::string("cannot be created: ") + std::strerror(errno)};
  }
  struct stat seen {};
  if (::lstat(folder.c_str(), &seen) != 0) {
    return Error{errno == ENOENT ? "does not exist"
                                 : std::string("cannot be inspected: ") + std::strerror(errno)};
  }
  // Not opened unless private: it may be anybody's.
  if (auto checked = private_folder(seen); !checked) return checked.failure();
  // The path may have changed since lstat; these flags make the open fail if a link or anything
  // but a folder now stands there.
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return Error{std::string("cannot be opened: ") + std::strerror(errno)};
  // What was opened is what was looked at, and is still what it was.
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) {
    return Error{std::string("cannot be inspected: ") + std::strerror(errno)};
  }
  if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
    return Error{"was replaced while being checked"};
  }
  if (auto checked = private_folder(opened); !checked) return checked.failure();
  return fd;
}

// The name is looked up from the open descriptor, so it does not matter if another folder has
// since taken the place of `dir` at its path. A link is judged as a link, not by its target.
Result<void> missing_or_own(int dir, const char* name, mode_t type) {
  struct stat info {};
  if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return Error{std::string("cannot be inspected: ") + std::strerror(errno)};
  }
  if ((info.st_mode & S_IFMT) != type) return Error{"is " + file_type_text(info.st_mode)};
  if (info.st_uid != ::geteuid()) return Error{"belongs to user " + std::to_string(info.st_uid)};
  return {};
}

}  // namespace quivo::platform::linux_impl
