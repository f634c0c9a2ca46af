#include "platform/linux/private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quivo::platform::linux_impl {
namespace {

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// A folder of this user that nobody else may enter; `why` says what else it is.
bool private_folder(const struct stat& info, std::string& why) {
  if (!S_ISDIR(info.st_mode)) {
    why = "is " + file_type_text(info.st_mode);
  } else if (info.st_uid != ::geteuid()) {
    why = "belongs to user " + std::to_string(info.st_uid);
  } else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    why = "is open to others (mode " + mode_text(info.st_mode) + ")";
  } else {
    return true;
  }
  return false;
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

std::optional<std::string> replaceable_by_others(const std::filesystem::path& folder) {
  std::filesystem::path step;
  for (const auto& part : folder) {
    step /= part;
    struct stat info {};
    if (::lstat(step.c_str(), &info) != 0) {
      return step.string() + " cannot be inspected: " + std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) return step.string() + " is " + file_type_text(info.st_mode);
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
      return step.string() + " belongs to user " + std::to_string(info.st_uid);
    }
    // Others who may write to a folder may rename what is in it, unless the sticky bit keeps
    // each entry to its owner.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
      return "others may rename what is in " + step.string() + " (mode " + mode_text(info.st_mode) +
             ")";
    }
  }
  return std::nullopt;
}

std::optional<Fd> open_private_folder(const std::filesystem::path& folder, bool create,
                                      std::string& why) {
  if (create && ::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    why = std::string("cannot be created: ") + std::strerror(errno);
    return std::nullopt;
  }
  struct stat seen {};
  if (::lstat(folder.c_str(), &seen) != 0) {
    why = errno == ENOENT ? "does not exist"
                          : std::string("cannot be inspected: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (!private_folder(seen, why)) return std::nullopt;  // not opened: it may be anybody's
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    why = std::string("cannot be opened: ") + std::strerror(errno);
    return std::nullopt;
  }
  // What was opened is what was looked at, and is still what it was.
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) {
    why = std::string("cannot be inspected: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
    why = "was replaced while being checked";
    return std::nullopt;
  }
  if (!private_folder(opened, why)) return std::nullopt;
  return fd;
}

bool missing_or_own(int dir, const char* name, mode_t type, std::string& why) {
  struct stat info {};
  if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    why = std::string("cannot be inspected: ") + std::strerror(errno);
    return false;
  }
  if ((info.st_mode & S_IFMT) != type) {
    why = "is " + file_type_text(info.st_mode);
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    why = "belongs to user " + std::to_string(info.st_uid);
    return false;
  }
  return true;
}

}  // namespace quivo::platform::linux_impl
