// The index builder: one whole rebuild of items, fts and history. A build first collects the rows
// of every source (index_sources.hpp) without touching the database, then replaces the index in
// one transaction, so a search during a build sees the previous index and a build costs one disk
// sync. Builds of the whole process run one at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/index_sources.hpp"

struct sqlite3;

namespace quivo {

struct AppHandle;
struct DbError;

// The four insert statements, one per category.
extern const char* const INSERT_PROGRAM_SQL;
extern const char* const INSERT_FILE_SQL;
extern const char* const INSERT_SETTING_SQL;
extern const char* const INSERT_URL_SQL;

// Held for the whole of every build. A caller that also needs the state lock takes that first.
std::mutex& index_build_mutex();

// Rebuilds the index from the sources and the two folder lists. Logs "Building index..." and
// "Index built: {} entries", or, when the replacement fails, the reason and that the previous
// index stays. A file found damaged, when it is opened or while it is replaced, is kept aside
// and emptied (db.hpp), and the rows go into the fresh index. Fails only through the FatalError
// of open_db.
void build_item_index(const AppHandle& app, const std::vector<std::string>& search_paths,
                      const std::vector<std::string>& blacklist);

// Empties items and history and inserts `rows`, all in one transaction that keeps its changes in
// memory until COMMIT (readers keep reading the previous index meanwhile): the per-row FTS triggers
// are dropped for the inserts, the full-text index is rebuilt once, and the triggers are created
// again from their stored text before COMMIT. A failing insert is passed over; any other failure
// rolls everything back (the previous index stays) and returns false with SQLite's code and
// message in `error`. `before_commit`, when given, runs just before COMMIT.
bool replace_index(sqlite3* db, const std::vector<IndexRow>& rows, DbError* error = nullptr,
                   const std::function<void()>& before_commit = {});

}  // namespace quivo
