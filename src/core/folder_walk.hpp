// The walk of the search folders for the index builder. The rows come out depth first, folder
// after folder in the order each folder lists its entries, search folder after search folder.
// Every real folder is read at most once per build, whatever link leads to it: its files get
// their rows under the first path in that order. A sub-folder that this first path kept out (its
// path text blacklisted, or too deep) is still walked when another path that is not blacklisted
// reaches it, so adding a search folder never takes a row away. Folders may be listed by a pool
// of threads; the rows and their order are those of the walk on one thread all the same.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/index_sources.hpp"
#include "platform/folder_listing.hpp"

namespace quivo {

// Lists one folder; called from several threads at once when the walk uses a pool.
using ListFolder = std::function<std::optional<platform::FolderListing>(const std::string&)>;

// Reads a desktop entry file found by the walk: its row, or nullopt when the entry is not a
// visible application (hidden, unreadable, not for this desktop), which leaves the file out.
using ReadDesktopEntry = std::function<std::optional<IndexRow>(const std::string& path)>;

// Lists a folder for the walk. A regular file whose name alone gives it a row or not (an indexed
// extension, a desktop entry name) is not asked whether the user may run it: the rows are the
// same, and on Linux that question is one system call per file, most of a walk's time. Regular
// files that give no row are left out of the listing.
std::optional<platform::FolderListing> list_search_folder(const std::string& folder);

struct FolderWalkOptions {
  ListFolder list = list_search_folder;
  // Folders listed at the same time. 1 lists them one after another on the calling thread.
  std::size_t threads = 1;
  // Where the system has desktop entries, they are read for their name and words; without a
  // reader a desktop entry file is a row like any other file.
  ReadDesktopEntry read_desktop_entry;
  // How far the pool lists ahead of the walk, in entries listed and not yet walked: what a
  // build holds of the tree at most (about 100 bytes an entry), whatever the tree's size.
  std::size_t read_ahead = 8 * 1024;
};

// The pool size of an index build: one thread per hardware thread, at most eight.
std::size_t default_walk_threads();

// The walk of `folders`, in list order. A folder whose path text contains an entry of
// `blacklist` is not read; nothing deeper than kMaxScanDepth below a search folder is read; a
// file or folder whose name is not valid Unicode is left out (a folder with all below it).
// With a pool, folders are listed from the moment it is made, so a build can read its other
// sources meanwhile.
class SearchFolderWalk {
 public:
  SearchFolderWalk(std::vector<std::string> folders, std::vector<std::string> blacklist,
                   FolderWalkOptions options);
  ~SearchFolderWalk();
  SearchFolderWalk(const SearchFolderWalk&) = delete;
  SearchFolderWalk& operator=(const SearchFolderWalk&) = delete;

  // Appends a row (category file) for every indexed file; once. Returns how many files and
  // folders were left out because their names are not valid Unicode (a row's texts are UTF-8, and
  // a replaced character would make its target name another file).
  std::size_t append_rows(std::vector<IndexRow>& rows);
  // The same, each row handed to `sink` as the walk finds it.
  std::size_t add_rows(IndexRowSink& sink);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole walk at once; returns what append_rows returns.
std::size_t walk_search_folders(const std::vector<std::string>& folders,
                                const std::vector<std::string>& blacklist,
                                const FolderWalkOptions& options, std::vector<IndexRow>& rows);

// Whether an entry that is not a folder gets a row: an indexed extension (whatever the entry
// is), or a regular file the user may run, or a desktop entry file.
bool is_indexed_file(const platform::FolderEntry& entry);

// Whether `file_name` names a desktop entry (".desktop", case as written, and a name before it).
bool is_desktop_entry_name(std::string_view file_name);

// Whether a regular file named `file_name` gets a row whether or not the user may run it.
bool name_decides_row(std::string_view file_name);

// The row of one indexed file: `file_name` as stored and `path` its full path, both valid UTF-8
// (the walk leaves other names out). This is the
// one place where a file found by the walk becomes a row: a desktop entry through
// `read_desktop_entry` when there is one, any other file (and a desktop entry without a reader)
// with its file name as name and keywords. nullopt leaves the file out.
std::optional<IndexRow> file_row_for(const std::string& file_name, std::string path,
                                     const ReadDesktopEntry& read_desktop_entry = {});

}  // namespace quivo
