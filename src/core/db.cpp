#include "core/db.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <system_error>

#include "core/app_handle.hpp"
#include "core/fatal_error.hpp"
#include "core/logging.hpp"
#include "platform/file_lock.hpp"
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

// Whether all six schema objects exist, asked in one statement; Unknown when it fails, with its
// result code in `rc` (SQLITE_OK otherwise).
SchemaState count_schema(sqlite3* db, int& rc) {
  Statement count = prepare(db,
                            "SELECT count(*) FROM sqlite_schema WHERE name IN "
                            "('items', 'fts', 'items_ai', 'items_ad', 'items_au', 'history')");
  if (!count) {
    rc = sqlite3_extended_errcode(db);
    return SchemaState::Unknown;
  }
  rc = sqlite3_step(count.get());
  if (rc != SQLITE_ROW) return SchemaState::Unknown;
  rc = SQLITE_OK;
  return sqlite3_column_int(count.get(), 0) == 6 ? SchemaState::Present : SchemaState::Missing;
}

// The same without waiting: the caller has waited its busy timeout already.
SchemaState schema_state(sqlite3* db, int busy_timeout_ms) {
  sqlite3_busy_timeout(db, 0);
  int rc = SQLITE_OK;
  const SchemaState state = count_schema(db, rc);
  sqlite3_busy_timeout(db, busy_timeout_ms);
  return state;
}

bool is_busy_code(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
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

bool is_damaged_file_code(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::filesystem::path damaged_copy_name(const std::filesystem::path& file, std::string_view time,
                                        int generation) {
  std::filesystem::path name = file;
  name += ".corrupt-";
  name += std::string(time);
  if (generation > 1) name += "-" + std::to_string(generation);
  return name;
}

namespace {

// SQLite's files beside a database that hold part of its content: the rollback journal and the
// write-ahead log. A copy of a damaged file takes them along, as they were.
constexpr std::string_view kCompanionSuffixes[] = {"-journal", "-wal"};

// The current UTC time as 20240501T100000Z.
std::string utc_time_for_name() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::filesystem::path with_suffix(const std::filesystem::path& file, std::string_view suffix) {
  std::filesystem::path name = file;
  name += std::string(suffix);
  return name;
}

// Copies `file` (and those of its companions that exist) to the first free damaged_copy_name;
// an existing file is never written. Answers the copy's name, or fails with the reason.
Result<std::filesystem::path> copy_damaged_file(const std::filesystem::path& file) {
  const std::string time = utc_time_for_name();
  std::error_code failure;
  for (int generation = 1;; ++generation) {
    const std::filesystem::path copy = damaged_copy_name(file, time, generation);
    if (std::filesystem::copy_file(file, copy, std::filesystem::copy_options::none, failure)) {
      for (const std::string_view suffix : kCompanionSuffixes) {
        std::error_code ignored;  // most of the time there is none
        std::filesystem::copy_file(with_suffix(file, suffix), with_suffix(copy, suffix),
                                   std::filesystem::copy_options::none, ignored);
      }
      return copy;
    }
    if (failure != std::errc::file_exists) {
      std::error_code ignored;
      if (std::filesystem::exists(copy, ignored) && !std::filesystem::is_directory(copy, ignored)) {
        std::filesystem::remove(copy, ignored);  // a partial copy
      }
      return Error{failure.message()};
    }
  }
}

// Keeps a copy of the damaged `file`, then empties it through `db`, a connection to it: SQLite's
// reset rewrites it as an empty database under SQLite's own locks and journal, so that every
// connection, in this process or another, sees either the damaged content or the empty one.
// (Renaming the file instead would leave connections still open on it treating the fresh file's
// journal as their own.) Fails with the reason it could not.
Result<void> keep_and_empty(sqlite3* db, const std::filesystem::path& file,
                            std::string_view reason) {
  const auto copy = copy_damaged_file(file);
  if (!copy) return Error{"cannot copy it: " + copy.error()};
  sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
  const int rc = sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
  if (rc != SQLITE_OK) {
    const std::string error = sqlite3_errmsg(db);
    std::error_code ignored;
    for (const std::string_view suffix :
         {std::string_view{}, kCompanionSuffixes[0], kCompanionSuffixes[1]}) {
      std::filesystem::remove(with_suffix(*copy, suffix), ignored);
    }
    return Error{"cannot empty it: " + error};
  }
  log_for(kLogDb).warn("Index file damaged ({}), kept as {}; a fresh index is built", reason,
                       platform::path_to_text(*copy));
  return {};
}

// Whoever finds a damage takes this lock before acting on it: threads and processes take turns,
// and each looks again at the file once it holds the lock. Without the lock file (its folder
// cannot be written, so the index cannot be either) they go on alone.
Result<platform::FileLock> lock_for_repair(const std::filesystem::path& file) {
  auto lock = platform::FileLock::acquire(file);
  if (!lock) log_for(kLogDb).debug("Index file not locked: {}", lock.error());
  return lock;
}

// The version of the database's content that `db` saw last, without looking at the file again.
unsigned data_version(sqlite3* db) {
  unsigned version = 0;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
  return version;
}

// One open: a connection with the schema in place, or, for a damaged file, the connection and
// SQLite's message in `damage`.
struct OpenAttempt {
  Db db;
  std::string damage;
};

OpenAttempt open_once(const std::filesystem::path& file, int busy_timeout_ms) {
  use_process_page_cache();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(platform::path_to_text(file).c_str(), &raw, kDbOpenFlags, nullptr);
  OpenAttempt attempt{Db(raw), {}};
  if (rc != SQLITE_OK) {
    throw FatalError("Failed to open index DB", raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  }
  sqlite3* db = attempt.db.get();
  if (sqlite3_extended_result_codes(db, 1) != SQLITE_OK ||
      sqlite3_busy_timeout(db, busy_timeout_ms) != SQLITE_OK) {
    throw FatalError("Failed to open index DB", sqlite3_errmsg(db));
  }

  // Another connection holding the file past the busy timeout leaves the database usable: go on
  // unless the schema is known to be missing. The caller's statements meet that lock as any
  // statement does.
  //
  // Where the whole schema is in place (nearly always), one look at it suffices and needs no
  // write. It is also one consistent look: the batch below runs statement by statement, and a
  // damaged file emptied by another connection between two of them would fail the later ones.
  int count_rc = SQLITE_OK;
  const SchemaState state = count_schema(db, count_rc);
  if (state == SchemaState::Present || is_busy_code(count_rc)) return attempt;
  if (is_damaged_file_code(count_rc)) {
    attempt.damage = sqlite3_errmsg(db);
    return attempt;
  }

  char* message = nullptr;
  const int schema_rc = sqlite3_exec(db, SCHEMA_SQL, nullptr, nullptr, &message);
  if (schema_rc != SQLITE_OK) {
    std::string detail = message ? message : sqlite3_errstr(schema_rc);
    sqlite3_free(message);
    if (is_busy_code(schema_rc) && schema_state(db, busy_timeout_ms) != SchemaState::Missing) {
      return attempt;
    }
    if (!is_damaged_file_code(schema_rc)) throw FatalError("Failed to init schema", detail);
    attempt.damage = std::move(detail);
  }
  return attempt;
}

}  // namespace

Db open_db_file(const std::filesystem::path& file, int busy_timeout_ms, bool* emptied) {
  if (emptied != nullptr) *emptied = false;
  OpenAttempt attempt = open_once(file, busy_timeout_ms);
  if (attempt.damage.empty()) return std::move(attempt.db);
  attempt.db.reset();
  {
    const auto lock = lock_for_repair(file);
    // Another finder may have emptied it while this one waited for the lock.
    attempt = open_once(file, busy_timeout_ms);
    if (attempt.damage.empty()) return std::move(attempt.db);
    if (const auto kept = keep_and_empty(attempt.db.get(), file, attempt.damage); !kept) {
      throw FatalError("Failed to init schema", attempt.damage + "; " + kept.error());
    }
    if (emptied != nullptr) *emptied = true;
  }
  attempt = open_once(file, busy_timeout_ms);
  if (!attempt.damage.empty()) throw FatalError("Failed to init schema", attempt.damage);
  return std::move(attempt.db);
}

Db replace_damaged_db(Db db, const std::filesystem::path& file, std::string_view reason,
                      bool* emptied) {
  bool done = false;
  {
    const unsigned seen = data_version(db.get());
    const auto lock = lock_for_repair(file);
    // Reading the schema cookie makes SQLite look at the file again: a changed version means that
    // someone has written it since the damage was seen (another finder emptied it, or a build
    // filled it), and what is there now is not known to be damaged.
    sqlite3_exec(db.get(), "PRAGMA schema_version", nullptr, nullptr, nullptr);
    if (data_version(db.get()) == seen) {
      if (const auto kept = keep_and_empty(db.get(), file, reason); !kept) {
        log_for(kLogDb).warn("Index file damaged ({}), and {}", reason, kept.error());
      } else {
        done = true;
      }
    }
    db.reset();
  }
  bool emptied_on_open = false;
  Db fresh = open_db_file(file, kDbBusyTimeoutMs, &emptied_on_open);
  if (emptied != nullptr) *emptied = done || emptied_on_open;
  return fresh;
}

std::filesystem::path db_path(const AppHandle& app) {
  if (app.data_dir) {
    std::error_code ignored;
    std::filesystem::create_directories(*app.data_dir, ignored);
    return *app.data_dir / kDbFileName;
  }
  return std::filesystem::path(kDbFallbackDir) / kDbFileName;
}

namespace {

// An emptied file is a fresh, empty index; it is built at once. (A build that found the damage
// fills it itself, and opens with open_db_file.)
Db ask_for_build_if_emptied(const AppHandle& app, Db db, bool emptied) {
  if (emptied && app.rebuild_index) app.rebuild_index(app);
  return db;
}

}  // namespace

Db open_db(const AppHandle& app) {
  bool emptied = false;
  Db db = open_db_file(db_path(app), kDbBusyTimeoutMs, &emptied);
  return ask_for_build_if_emptied(app, std::move(db), emptied);
}

Db reopen_damaged_db(const AppHandle& app, Db db, std::string_view reason) {
  bool emptied = false;
  Db fresh = replace_damaged_db(std::move(db), db_path(app), reason, &emptied);
  return ask_for_build_if_emptied(app, std::move(fresh), emptied);
}

}  // namespace quivo
