#include "core/index.hpp"

#include <sqlite3.h>

#include <utility>

#include "core/app_handle.hpp"
#include "core/db.hpp"
#include "core/logging.hpp"
#include "platform/environment.hpp"
#include "platform/registry.hpp"
#include "platform/shortcut_file.hpp"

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

namespace {

class NoEnvironment final : public platform::Environment {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
};

class NoShortcuts final : public platform::ShortcutReader {
 public:
  std::optional<std::string> target(const std::string&) const override { return std::nullopt; }
};

// Runs one statement without result rows; false with SQLite's code and message on failure.
bool exec(sqlite3* db, const char* sql, DbError* error) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return true;
  if (error != nullptr) *error = {rc, message != nullptr ? message : sqlite3_errmsg(db)};
  sqlite3_free(message);
  return false;
}

// Rolls back unless the transaction was committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {}
  ~Transaction() {
    if (open_ && !committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // IMMEDIATE takes the write lock at once (waiting within the busy timeout), so readers keep
  // the previous index and no other writer can come in between.
  bool begin(DbError* error) { return open_ = exec(db_, "BEGIN IMMEDIATE", error); }
  bool commit(DbError* error) { return committed_ = exec(db_, "COMMIT", error); }

 private:
  sqlite3* db_;
  bool open_ = false;
  bool committed_ = false;
};

// The stored CREATE text of the triggers that index every inserted and deleted row.
bool per_row_triggers(sqlite3* db, std::vector<std::string>& sql, DbError* error) {
  Statement query = prepare(db,
                            "SELECT sql FROM sqlite_schema WHERE type = 'trigger' AND "
                            "name IN ('items_ai', 'items_ad') ORDER BY name");
  if (!query) {
    if (error != nullptr) *error = {sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
    sql.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0)));
  }
  if (rc != SQLITE_DONE) {
    if (error != nullptr) *error = {rc, sqlite3_errmsg(db)};
    return false;
  }
  return true;
}

void insert_row(sqlite3_stmt* statement, const IndexRow& row) {
  if (statement == nullptr) return;
  const auto bind = [&](int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  };
  bind(1, row.name);
  bind(2, row.path);
  bind(3, row.target);
  bind(4, row.keywords);
  sqlite3_step(statement);  // a failing insert is passed over; the row still counts
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
}

}  // namespace

bool replace_index(sqlite3* db, const std::vector<IndexRow>& rows, DbError* error,
                   const std::function<void()>& before_commit) {
  // Keep every changed page in memory until COMMIT: spilling them into the file mid-transaction
  // would take the exclusive lock early and make searches wait for the rest of the build.
  exec(db, "PRAGMA cache_spill = OFF", nullptr);
  Transaction transaction(db);
  if (!transaction.begin(error)) return false;
  // A damaged file is emptied in place by whoever finds the damage (db.hpp), also after this
  // connection made sure of the schema; within the transaction nobody can, so make sure again.
  if (!exec(db, SCHEMA_SQL, error)) return false;

  std::vector<std::string> triggers;
  if (!per_row_triggers(db, triggers, error) ||
      !exec(db, "DROP TRIGGER IF EXISTS items_ai; DROP TRIGGER IF EXISTS items_ad;", error) ||
      !exec(db, "DELETE FROM items", error) || !exec(db, "DELETE FROM history", error)) {
    return false;
  }

  Statement inserts[] = {prepare(db, INSERT_PROGRAM_SQL), prepare(db, INSERT_FILE_SQL),
                         prepare(db, INSERT_SETTING_SQL), prepare(db, INSERT_URL_SQL)};
  for (const auto& row : rows) insert_row(inserts[static_cast<int>(row.category)].get(), row);
  for (auto& statement : inserts) statement.reset();

  if (!exec(db, "INSERT INTO fts(fts) VALUES('rebuild')", error)) return false;
  for (const auto& sql : triggers) {
    if (!exec(db, sql.c_str(), error)) return false;
  }
  if (before_commit) before_commit();
  return transaction.commit(error);
}

void build_item_index(const AppHandle& app, const std::vector<std::string>& search_paths,
                      const std::vector<std::string>& blacklist) {
  std::lock_guard build(index_build_mutex());
  log_for(kLogIndex).info("Building index...");
  // The build fills a fresh file itself: opened without asking for another build.
  const std::filesystem::path file = db_path(app);
  Db db = open_db_file(file);

  static const NoEnvironment no_environment;
  static const platform::NoRegistry no_registry;
  static const NoShortcuts no_shortcuts;
  const IndexSources sources{
      app.environment ? *app.environment
                      : static_cast<const platform::Environment&>(no_environment),
      app.registry ? *app.registry : static_cast<const platform::Registry&>(no_registry),
      app.shortcut_reader ? *app.shortcut_reader
                          : static_cast<const platform::ShortcutReader&>(no_shortcuts),
      app.desktop_entries.get(),
  };
  const std::vector<IndexRow> rows = collect_index_rows(sources, search_paths, blacklist);

  DbError error;
  bool replaced = replace_index(db.get(), rows, &error);
  if (!replaced && is_damaged_file_code(error.code)) {
    db = replace_damaged_db(std::move(db), file, error.message);
    replaced = replace_index(db.get(), rows, &error);
  }
  if (!replaced) {
    log_for(kLogIndex).warn("Failed to replace index: {}", error.message);
    log_for(kLogIndex).warn("Index not rebuilt: {} entries dropped, the previous index stays",
                            rows.size());
    return;
  }
  log_for(kLogIndex).info("Index built: {} entries", rows.size());
}

}  // namespace quivo
