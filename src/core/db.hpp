// The item database quivo.db: the schema, the row records and open_db, the one way every part of
// the program reaches the database. Each operation opens its own connection and drops it when done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quivo {

struct AppHandle;

// Read-write, create, URI file names, no per-connection mutex (SQLITE_OPEN_*: 0x8046).
inline constexpr int kDbOpenFlags = 0x8046;
inline constexpr int kDbBusyTimeoutMs = 5000;
inline constexpr std::string_view kDbFileName = "quivo.db";
// Used when the per-user data folder cannot be resolved; relative to the current directory.
inline constexpr std::string_view kDbFallbackDir = ".quivo_data";

// The schema batch; every statement carries IF NOT EXISTS.
extern const char* const SCHEMA_SQL;

// `category` texts of items.
namespace item_category {
inline constexpr std::string_view kProgram = "program";
inline constexpr std::string_view kFile = "file";
inline constexpr std::string_view kSetting = "setting";
inline constexpr std::string_view kUrl = "url";
}  // namespace item_category

struct ItemRow {
  std::int64_t id = 0;
  std::string name;
  std::string path;
  std::string target;
  std::string category;
  std::string keywords;
};

struct HistoryRow {
  std::int64_t id = 0;
  std::int64_t item_id = 0;
  std::int64_t launch_count = 0;
  std::int64_t last_used = 0;
};

struct SqliteCloser {
  void operator()(sqlite3* db) const noexcept;
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const noexcept;
};

// An open connection; closed when dropped.
using Db = std::unique_ptr<sqlite3, SqliteCloser>;
// A prepared statement; finalized when dropped.
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Whether a result code says that the file is not a database or is malformed (SQLITE_NOTADB,
// SQLITE_CORRUPT and its extended codes). The index is a cache of its sources: such a file is
// kept aside and the index starts afresh, instead of failing every use.
bool is_damaged_file_code(int code);

// Where quivo.db lives: the data folder (created when missing; a failure is ignored) joined with
// "quivo.db", or ".quivo_data/quivo.db" when the data folder is unknown (not created).
std::filesystem::path db_path(const AppHandle& app);

// Opens quivo.db and makes sure the schema exists, as open_db_file does. When this call emptied
// a damaged file, it asks for a build through app.rebuild_index. Raises FatalError "Failed to
// open index DB" or "Failed to init schema"; never returns without a usable connection.
Db open_db(const AppHandle& app);

// For damage found through `db` after it was opened (a statement failed with a code of
// is_damaged_file_code; nothing else has run on `db` since): replace_damaged_db on the handle's
// file, and a build is asked for as open_db does.
Db reopen_damaged_db(const AppHandle& app, Db db, std::string_view reason);

// Steps 3 and 4 of open_db on a given file. A database that stays busy or locked past the busy
// timeout while the schema batch runs is not fatal unless its schema is known to be missing. A
// file that the schema batch finds damaged is kept aside and emptied (see replace_damaged_db);
// `emptied`, when given, tells whether this call did that. Raises FatalError "Failed to init
// schema" when it cannot.
Db open_db_file(const std::filesystem::path& file, int busy_timeout_ms = kDbBusyTimeoutMs,
                bool* emptied = nullptr);

// Handles a damage of `file` found through `db` (`reason`: SQLite's message; nothing else has
// run on `db` since): unless the file has changed since (another connection, thread or process
// found the same damage and dealt with it first), its content is copied to a name of its own
// (damaged_copy_name, never an existing file) and the file is emptied in place, under SQLite's
// own locks, so that connections still open on it see the empty database and nothing else; a
// WARN names the copy. Answers a new connection to `file` with the schema in place; `emptied`,
// when given, tells whether this call emptied it. When the file cannot be copied or emptied, a
// WARN says why and the file stays as it is.
Db replace_damaged_db(Db db, const std::filesystem::path& file, std::string_view reason,
                      bool* emptied = nullptr);

// The name of the copy of a damaged `file`: "<file>.corrupt-<UTC time, 20240501T100000Z>", with
// "-2", "-3", ... appended for the second and later copies of the same second.
std::filesystem::path damaged_copy_name(const std::filesystem::path& file, std::string_view time,
                                        int generation);

// Prepares `sql` on `db`; null when SQLite refuses it.
Statement prepare(sqlite3* db, std::string_view sql);

}  // namespace quivo
