#include "core/index.hpp"

#include <sqlite3.h>

#include <utility>

#include "core/app_handle.hpp"
#include "core/db.hpp"
#include "core/index_staging.hpp"
#include "core/logging.hpp"
#include "platform/memory.hpp"

namespace quivo {

const char* const INSERT_PROGRAM_SQL =
    "INSERT INTO items (name, path, target, category, keywords) VALUES (?1, ?2, ?3, 'program', ?4)";
const char* const INSERT_FILE_SQL =
    "INSERT INTO items (name, path, target, category, keywords) VALUES (?1, ?2, ?3, 'file', ?4)";
const char* const INSERT_SETTING_SQL =
    "INSERT INTO items (name, path, target, category, keywords) VALUES (?1, ?2, ?3, 'setting', ?4)";
const char* const INSERT_URL_SQL =
    "INSERT INTO items (name, path, target, category, keywords) VALUES (?1, ?2, ?3, 'url', ?4)";

std::mutex& index_build_mutex() {
  static std::mutex mutex;
  return mutex;
}

Result<void> replace_index(sqlite3* db, const std::vector<IndexRow>& rows,
                           const std::function<void()>& before_commit) {
  IndexStaging staging(db);
  for (const auto& row : rows) staging.add(ref_of(row));
  return staging.replace_index(before_commit);
}

void build_item_index(const AppHandle& app, const std::vector<std::string>& search_paths,
                      const std::vector<std::string>& blacklist) {
  std::lock_guard build(index_build_mutex());
  // What the build takes from the system's memory goes back when it ends, however it ends: a
  // resident program would otherwise keep the free room of its heaps (one for each thread of the
  // build) until the next build.
  struct GiveBackMemory {
    ~GiveBackMemory() { platform::release_free_memory(); }
  } give_back;
  log_for(kLogIndex).info("Building index...");
  // The build fills a fresh file itself: opened without asking for another build.
  const std::filesystem::path file = db_path(app);
  Db db = open_db_file(file);

  const IndexSources sources{*app.environment, *app.registry, *app.shortcut_reader,
                             *app.desktop_entries};
  // The rows are staged on the build's own connection; a file found damaged when they replace the
  // index is kept aside and emptied (db.hpp), and the sources are read once more into the fresh
  // file, since the staged rows went with the connection.
  std::size_t count = 0;
  const auto build_into = [&](sqlite3* connection) {
    IndexStaging staging(connection);
    add_index_rows(sources, search_paths, blacklist, staging);
    count = staging.count();
    return staging.replace_index();
  };
  Result<void> replaced = build_into(db.get());
  if (!replaced && is_damaged_file_code(replaced.code())) {
    db = replace_damaged_db(std::move(db), file, replaced.error());
    replaced = build_into(db.get());
  }
  if (!replaced) {
    log_for(kLogIndex).warn("Failed to replace index: {}", replaced.error());
    log_for(kLogIndex).warn("Index not rebuilt: {} entries dropped, the previous index stays",
                            count);
    return;
  }
  log_for(kLogIndex).info("Index built: {} entries", count);
}

}  // namespace quivo
