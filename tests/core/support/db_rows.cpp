#include "support/db_rows.hpp"

#include <sqlite3.h>

#include <stdexcept>

#include "core/db.hpp"

namespace quivo::test {

void exec(sqlite3* db, std::string_view sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "?";
    sqlite3_free(message);
    throw std::runtime_error("SQL failed: " + text);
  }
}

namespace {

void bind(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::int64_t insert_item(sqlite3* db, std::string_view name, std::string_view category,
                         std::string_view keywords, std::string_view path,
                         std::string_view target) {
  Statement insert = prepare(
      db, "INSERT INTO items (name, path, target, category, keywords) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!insert) throw std::runtime_error(sqlite3_errmsg(db));
  bind(insert.get(), 1, name);
  bind(insert.get(), 2, path.empty() ? name : path);
  bind(insert.get(), 3, target.empty() ? name : target);
  bind(insert.get(), 4, category);
  bind(insert.get(), 5, keywords);
  if (sqlite3_step(insert.get()) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  return sqlite3_last_insert_rowid(db);
}

void set_history(sqlite3* db, std::int64_t item_id, std::int64_t launch_count,
                 std::optional<std::int64_t> last_used) {
  Statement upsert = prepare(db,
                             "INSERT INTO history (item_id, launch_count, last_used) VALUES (?1, "
                             "?2, ?3) ON CONFLICT(item_id) DO UPDATE SET launch_count = ?2, "
                             "last_used = ?3");
  if (!upsert) throw std::runtime_error(sqlite3_errmsg(db));
  sqlite3_bind_int64(upsert.get(), 1, item_id);
  sqlite3_bind_int64(upsert.get(), 2, launch_count);
  if (last_used) {
    sqlite3_bind_int64(upsert.get(), 3, *last_used);
  } else {
    sqlite3_bind_null(upsert.get(), 3);
  }
  if (sqlite3_step(upsert.get()) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

std::vector<std::string> column_texts(sqlite3* db, std::string_view sql) {
  Statement query = prepare(db, sql);
  if (!query) throw std::runtime_error(sqlite3_errmsg(db));
  std::vector<std::string> out;
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(query.get(), 0);
    out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  return out;
}

}  // namespace quivo::test
