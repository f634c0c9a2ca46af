// Listing one folder for the index builder's walk. The walk itself (order, depth, skipped folders,
// folders reached twice) is portable and lives in the core; only reading a folder and telling
// what its entries are touches the system.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivo::platform {

// A real folder's identity: two paths lead to the same folder exactly when their ids are equal
// (device and inode on Linux; volume serial number and file index on Windows).
struct FolderId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend auto operator<=>(const FolderId&, const FolderId&) = default;
};

enum class EntryKind {
  kFile,    // a regular file (after following a link)
  kFolder,  // a folder (after following a link)
  kOther,   // anything else, a dangling link or an entry whose kind cannot be read
};

struct FolderEntry {
  std::string name;  // the file name as stored; not always valid UTF-8 on Linux
  EntryKind kind = EntryKind::kOther;
  // A regular file the current user may run (Linux: an execute bit that applies to the user).
  // Always false on Windows, where the extension decides; false as well for a file whose name
  // alone decides (see list_folder), since nobody asked.
  bool executable = false;
  // The folder's id, for entries of kind kFolder.
  FolderId id;
};

struct FolderListing {
  FolderId id;                       // the listed folder's own id
  std::vector<FolderEntry> entries;  // in the order the system lists them; no "." or ".."
};

// Whether a file's name alone settles what the caller needs to know of it, so that the listing
// need not ask the system whether the user may run it.
using NameDecides = bool (*)(std::string_view file_name);

// Lists `folder` (a native path text: UTF-8 here, UTF-8 converted to UTF-16 on Windows).
// nullopt when the folder cannot be opened or read. The question whether the user may run a
// regular file costs a system call per file on Linux; it is not asked for names for which
// `name_decides` (when given) is true. With `runnable_files_only`, regular files whose name does
// not decide and that the user may not run may be left out (Linux leaves them out): a caller that
// looks for programs drops them anyway, and in a large tree they are most entries.
std::optional<FolderListing> list_folder(const std::string& folder,
                                         NameDecides name_decides = nullptr,
                                         bool runnable_files_only = false);

}  // namespace quivo::platform
