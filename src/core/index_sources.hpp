// The five sources of the item index, read without touching the database: the Start Menu program
// folders, the registry's uninstall entries, the search folders, and the built-in system and web
// entries. The builder (index.hpp) collects their rows first and then replaces the index.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/null_services.hpp"

namespace quivo {

namespace platform {
class Environment;
class Registry;
class ShortcutReader;
class DesktopEntries;
struct DesktopEntry;
}  // namespace platform

enum class IndexCategory { kProgram, kFile, kSetting, kUrl };

// One row for `items`, in the column order of its insert statement.
struct IndexRow {
  IndexCategory category;
  std::string name;
  std::string path;
  std::string target;
  std::string keywords;

  friend bool operator==(const IndexRow&, const IndexRow&) = default;
};

// A row as the sources hand it on: views of texts that stay valid for the call only.
struct IndexRowRef {
  IndexCategory category;
  std::string_view name;
  std::string_view path;
  std::string_view target;
  std::string_view keywords;
};

inline IndexRowRef ref_of(const IndexRow& row) {
  return {row.category, row.name, row.path, row.target, row.keywords};
}

// Where the rows of a build go, one after another in build order. A sink copies what it keeps.
class IndexRowSink {
 public:
  virtual void add(const IndexRowRef& row) = 0;

 protected:
  ~IndexRowSink() = default;
};

// A sink that keeps every row (tests, and callers that want the rows themselves).
class IndexRowCollector final : public IndexRowSink {
 public:
  explicit IndexRowCollector(std::vector<IndexRow>& rows) : rows_(rows) {}
  void add(const IndexRowRef& row) override {
    rows_.push_back({row.category, std::string(row.name), std::string(row.path),
                     std::string(row.target), std::string(row.keywords)});
  }

 private:
  std::vector<IndexRow>& rows_;
};

struct BuiltinSetting {
  std::string_view name;
  std::string_view path;
  std::string_view target;
  std::string_view keywords;
};

struct BuiltinWebEntry {
  std::string_view name;
  std::string_view address;  // a build setting; goes into both `path` and `target`
  std::string_view keywords;
};

// The nineteen system tools and settings pages, in insertion order.
extern const BuiltinSetting BUILTIN_SETTINGS[19];
// The six web entries, in insertion order.
extern const BuiltinWebEntry BUILTIN_WEB_ENTRIES[6];

// The Start Menu program folders below APPDATA and ProgramData.
inline constexpr std::string_view kStartMenuPrograms = "Microsoft/Windows/Start Menu/Programs";
// The registry key whose subkeys are read as installed programs.
inline constexpr std::string_view kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\X64Node";
// How deep the walk of a search folder goes below it.
inline constexpr std::size_t kMaxScanDepth = 128;

// What the sources are read through.
struct IndexSources {
  const platform::Environment& environment;
  const platform::Registry& registry;
  const platform::ShortcutReader& shortcuts;
  // The desktop's application menu; not available() where the system has none.
  const platform::DesktopEntries& desktop_entries = *platform::no_desktop_entries();
};

// Shortcuts and programs lying directly in the Start Menu program folders, then the programs of
// the desktop's application menu (category program). Returns how many entries were left out
// because their names are not valid Unicode.
std::size_t scan_start_menu(const IndexSources& sources, std::vector<IndexRow>& rows);

// The shortcut's target as the index records it: the link's target, trimmed of white space,
// or `entry_path` itself when there is none (or it reads "").
std::string resolve_shortcut_target(const platform::ShortcutReader& shortcuts,
                                    const std::string& entry_path);

// The row of a desktop entry: its name, its file as path and target, and as keywords the file
// name followed by the entry's own words.
IndexRow desktop_entry_row(IndexCategory category, const platform::DesktopEntry& entry);

// The uninstall entries of the registry (category program).
void scan_uninstall_entries(const platform::Registry& registry, std::vector<IndexRow>& rows);

// Walks one search folder depth first (category file), skipping every folder whose path text
// contains an entry of `blacklist`. Links to folders are followed; a real folder is entered at
// most once, whatever link leads to it, and nothing deeper than kMaxScanDepth below `folder` is
// read. Indexed: the extensions below, and files the user may run and desktop entry files
// (folder_walk.hpp).
void scan_dir(const std::string& folder, const std::vector<std::string>& blacklist,
              std::vector<IndexRow>& rows);

// True when `file_name`'s extension is one of exe, lnk, bat, cmd, ps1 in any letter case.
bool has_indexed_extension(std::string_view file_name);

// The built-in setting and web entries.
void add_builtin_entries(std::vector<IndexRow>& rows);

// Hands every row of one build to `sink`, source after source, as the sources give them: the
// search folders' rows are never all in memory at once. The search folders are walked as one walk,
// so a folder reached from two search folders gives its rows once, under the first. Logs at DEBUG
// how many files and folders were left out because their names are not valid Unicode.
void add_index_rows(const IndexSources& sources, const std::vector<std::string>& search_paths,
                    const std::vector<std::string>& blacklist, IndexRowSink& sink);

// add_index_rows into a list.
std::vector<IndexRow> collect_index_rows(const IndexSources& sources,
                                         const std::vector<std::string>& search_paths,
                                         const std::vector<std::string>& blacklist);

}  // namespace quivo
