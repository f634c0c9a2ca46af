// The index builder: one whole rebuild of items, fts and history. A build hands the rows of every
// source (index_sources.hpp) to a staging table outside the index as it reads them
// (index_staging.hpp), without any lock on the index, then replaces the index in one transaction:
// a search during the walk sees the previous index, a build's memory does not grow with the
// number of rows, and a build costs one disk sync. Builds of the whole process run one at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "core/index_sources.hpp"

struct sqlite3;

namespace quivo {

struct AppHandle;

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

// Stages `rows` and replaces the index with them (IndexStaging::replace_index).
Result<void> replace_index(sqlite3* db, const std::vector<IndexRow>& rows,
                           const std::function<void()>& before_commit = {});

}  // namespace quivo
