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

// Where quivo.db lives: the data folder (created when missing; a failure is ignored) joined with
// "quivo.db", or ".quivo_data/quivo.db" when the data folder is unknown (not created).
std::filesystem::path db_path(const AppHandle& app);

// Opens quivo.db and makes sure the schema exists. Raises FatalError "Failed to open index DB" or
// "Failed to init schema"; never returns without a usable connection.
Db open_db(const AppHandle& app);

// Steps 3 and 4 of open_db on a given file (tests, benchmarks). A database that stays busy or
// locked past the busy timeout while the schema batch runs is not fatal unless its schema is known
// to be missing.
Db open_db_file(const std::filesystem::path& file, int busy_timeout_ms = kDbBusyTimeoutMs);

// Prepares `sql` on `db`; null when SQLite refuses it.
Statement prepare(sqlite3* db, std::string_view sql);

}  // namespace quivo
