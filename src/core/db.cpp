#include "core/db.hpp"

#include <sqlite3.h>

#include <mutex>
#include <system_error>

#include "core/app_handle.hpp"
#include "core/fatal_error.hpp"
#include "platform/path_text.hpp"

namespace quivo {

static_assert(kDbOpenFlags ==
              (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));

const char* const SCHEMA_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    path TEXT NOT NULL,
    target TEXT NOT NULL,
    category TEXT NOT NULL,
    keywords TEXT NOT NULL DEFAULT ''
);
CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(
    name, keywords, content='items', content_rowid='id'
);
CREATE TRIGGER IF NOT EXISTS items_ai AFTER INSERT ON items BEGIN
    INSERT INTO fts(rowid, name, keywords) VALUES (new.id, new.name, new.keywords);
END;
CREATE TRIGGER IF NOT EXISTS items_ad AFTER DELETE ON items BEGIN
    INSERT INTO fts(fts, rowid, name, keywords) VALUES('delete', old.id, old.name, old.keywords);
END;
CREATE TRIGGER IF NOT EXISTS items_au AFTER UPDATE ON items BEGIN
    INSERT INTO fts(fts, rowid, name, keywords) VALUES('delete', old.id, old.name, old.keywords);
    INSERT INTO fts(rowid, name, keywords) VALUES (new.id, new.name, new.keywords);
END;
CREATE TABLE IF NOT EXISTS history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    item_id INTEGER NOT NULL,
    launch_count INTEGER DEFAULT 1,
    last_used INTEGER DEFAULT 0,
    UNIQUE(item_id)
);
)SQL";

void SqliteCloser::operator()(sqlite3* db) const noexcept {
  sqlite3_close_v2(db);
}

void StatementFinalizer::operator()(sqlite3_stmt* statement) const noexcept {
  sqlite3_finalize(statement);
}

Statement prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  return Statement(statement);
}

namespace {

enum class SchemaState { Present, Missing, Unknown };

// Whether all six schema objects exist, asked without waiting: the caller has waited its busy
// timeout already.
SchemaState schema_state(sqlite3* db, int busy_timeout_ms) {
  sqlite3_busy_timeout(db, 0);
  SchemaState state = SchemaState::Unknown;
  if (Statement count =
          prepare(db,
                  "SELECT count(*) FROM sqlite_schema WHERE name IN "
                  "('items', 'fts', 'items_ai', 'items_ad', 'items_au', 'history')")) {
    if (sqlite3_step(count.get()) == SQLITE_ROW) {
      state = sqlite3_column_int(count.get(), 0) == 6 ? SchemaState::Present : SchemaState::Missing;
    }
  }
  sqlite3_busy_timeout(db, busy_timeout_ms);
  return state;
}

}  // namespace

// Every request opens its own connection and closes it at its end. Left to itself, each connection
// mallocs its page cache and frees it on close; the C library then hands that memory back to the
// system and the next request faults it in again, which doubles the time of a search. A page cache
// in one buffer that lives as long as the process avoids that; connections that find it full take
// their pages from malloc as before. SQLite accepts this only before its first use in the process
// (otherwise the call is refused and nothing changes).
void use_process_page_cache() {
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr int kPageSize = 4096;
    constexpr std::size_t kBufferSize = std::size_t{1024} * (kPageSize + 512);
    alignas(16) static char buffer[kBufferSize];
    int header = 0;
    if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK || header > 512) return;
    const int slot = kPageSize + ((header + 15) / 16) * 16;
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, buffer, slot, static_cast<int>(kBufferSize / slot));
  });
}

Db open_db_file(const std::filesystem::path& file, int busy_timeout_ms) {
  use_process_page_cache();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(platform::path_to_text(file).c_str(), &raw, kDbOpenFlags, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) {
    throw FatalError("Failed to open index DB", raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  }
  if (sqlite3_extended_result_codes(db.get(), 1) != SQLITE_OK ||
      sqlite3_busy_timeout(db.get(), busy_timeout_ms) != SQLITE_OK) {
    throw FatalError("Failed to open index DB", sqlite3_errmsg(db.get()));
  }

  char* message = nullptr;
  const int schema_rc = sqlite3_exec(db.get(), SCHEMA_SQL, nullptr, nullptr, &message);
  if (schema_rc != SQLITE_OK) {
    std::string detail = message ? message : sqlite3_errstr(schema_rc);
    sqlite3_free(message);
    // Another connection holding the file past the busy timeout leaves the database usable: go on
    // unless the schema is known to be missing. The caller's statements meet that lock as any
    // statement does.
    const int primary = schema_rc & 0xff;
    if ((primary == SQLITE_BUSY || primary == SQLITE_LOCKED) &&
        schema_state(db.get(), busy_timeout_ms) != SchemaState::Missing) {
      return db;
    }
    throw FatalError("Failed to init schema", detail);
  }
  return db;
}

std::filesystem::path db_path(const AppHandle& app) {
  if (app.data_dir) {
    std::error_code ignored;
    std::filesystem::create_directories(*app.data_dir, ignored);
    return *app.data_dir / kDbFileName;
  }
  return std::filesystem::path(kDbFallbackDir) / kDbFileName;
}

Db open_db(const AppHandle& app) {
  return open_db_file(db_path(app));
}

}  // namespace quivo
