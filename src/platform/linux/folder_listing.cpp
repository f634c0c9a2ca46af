#include "platform/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quivo::platform {
namespace {

// Owns the descriptor handed to fdopendir (closedir closes both).
class DirStream {
 public:
  explicit DirStream(DIR* dir) : dir_(dir) {}
  ~DirStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

FolderId id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The kernel's own answer for the effective user: owner, group and other bits as they apply,
// ACLs, root's rule (any execute bit) and mounts without exec rights.
bool runnable(int folder_fd, const char* name) {
  return ::faccessat(folder_fd, name, X_OK, AT_EACCESS) == 0;
}

// Kind and id of an entry the folder's listing did not type for sure (a link, or a file system
// without types in its listing), following links.
void classify_by_metadata(int folder_fd, const char* name, FolderEntry& entry) {
  struct stat st {};
  if (::fstatat(folder_fd, name, &st, 0) != 0) return;  // dangling or unreadable: other
  if (S_ISDIR(st.st_mode)) {
    entry.kind = EntryKind::kFolder;
    entry.id = id_of(st);
  } else if (S_ISREG(st.st_mode)) {
    entry.kind = EntryKind::kFile;
    entry.executable = runnable(folder_fd, name);
  }
}

}  // namespace

std::optional<FolderListing> list_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const DirStream dir(::fdopendir(fd));
  if (dir.get() == nullptr) {
    ::close(fd);
    return std::nullopt;
  }

  FolderListing listing;
  listing.id = id_of(st);
  // An error in the middle of the listing ends it with what was read so far.
  while (const dirent* e = ::readdir(dir.get())) {
    if (is_dot_or_dot_dot(e->d_name)) continue;
    FolderEntry& entry = listing.entries.emplace_back();
    entry.name = e->d_name;
    switch (e->d_type) {
      case DT_REG:  // no link: its kind is sure; only the execute right needs asking
        entry.kind = EntryKind::kFile;
        entry.executable = runnable(fd, e->d_name);
        break;
      case DT_DIR:  // no link either, but the id must come from the folder itself (mount points)
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
          entry.kind = EntryKind::kFolder;
          entry.id = id_of(st);
        }
        break;
      case DT_LNK:
      case DT_UNKNOWN:
        classify_by_metadata(fd, e->d_name, entry);
        break;
      default:  // devices, pipes, sockets
        break;
    }
  }
  return listing;
}

}  // namespace quivo::platform
