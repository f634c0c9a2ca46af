#include "platform/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/linux/fd.hpp"

namespace quivo::platform {
namespace {

// Directory entries are read in blocks straight from the folder's descriptor: a DIR stream would
// cost two more system calls per folder, and the walk lists tens of thousands of them.
constexpr std::size_t kEntryBlock = 32 * 1024;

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

// What one listing asks of its entries.
struct Lister {
  int fd;
  NameDecides name_decides;
  bool runnable_files_only;

  bool name_decides_for(const char* name) const {
    return name_decides != nullptr && name_decides(name);
  }
};

// A regular file's entry: whether the user may run it, unless its name decides; nothing when the
// listing leaves it out.
bool add_file(const Lister& lister, const char* name, FolderEntry& entry) {
  entry.kind = EntryKind::kFile;
  if (lister.name_decides_for(name)) return true;
  entry.executable = runnable(lister.fd, name);
  return entry.executable || !lister.runnable_files_only;
}

// Kind and id of an entry the folder's listing did not type for sure (a link, or a file system
// without types in its listing), following links.
bool classify_by_metadata(const Lister& lister, const char* name, FolderEntry& entry) {
  struct stat st {};
  if (::fstatat(lister.fd, name, &st, 0) != 0) return true;  // dangling or unreadable: other
  if (S_ISDIR(st.st_mode)) {
    entry.kind = EntryKind::kFolder;
    entry.id = id_of(st);
  } else if (S_ISREG(st.st_mode)) {
    return add_file(lister, name, entry);
  }
  return true;
}

// The entry of `e`, when the listing keeps it.
bool classify(const Lister& lister, const dirent64* e, FolderEntry& entry) {
  struct stat st {};
  switch (e->d_type) {
    case DT_REG:  // no link: its kind is sure; only the execute right needs asking
      return add_file(lister, e->d_name, entry);
    case DT_DIR:  // no link either, but the id must come from the folder itself (mount points)
      if (::fstatat(lister.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        entry.kind = EntryKind::kFolder;
        entry.id = id_of(st);
      }
      return true;
    case DT_LNK:
    case DT_UNKNOWN:
      return classify_by_metadata(lister, e->d_name, entry);
    default:  // devices, pipes, sockets
      return true;
  }
}

void add_entry(const Lister& lister, const dirent64* e, FolderListing& listing) {
  if (is_dot_or_dot_dot(e->d_name)) return;
  FolderEntry entry;
  if (!classify(lister, e, entry)) return;
  entry.name = e->d_name;
  listing.entries.push_back(std::move(entry));
}

}  // namespace

std::optional<FolderListing> list_folder(const std::string& folder, NameDecides name_decides,
                                         bool runnable_files_only) {
  const linux_impl::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;

  FolderListing listing;
  listing.id = id_of(st);
  const Lister lister{fd.get(), name_decides, runnable_files_only};
  auto block = std::make_unique_for_overwrite<char[]>(kEntryBlock);
  // An error in the middle of the listing ends it with what was read so far.
  for (;;) {
    const ssize_t size = ::getdents64(fd.get(), block.get(), kEntryBlock);
    if (size <= 0) break;
    for (ssize_t at = 0; at < size;) {
      const auto* e = reinterpret_cast<const dirent64*>(block.get() + at);
      add_entry(lister, e, listing);
      at += e->d_reclen;
    }
  }
  return listing;
}

}  // namespace quivo::platform
