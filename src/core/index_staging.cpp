#include "core/index_staging.hpp"

#include <sqlite3.h>

#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/index.hpp"
#include "platform/memory.hpp"

namespace quivo {
namespace {

// Runs one statement without result rows; fails with SQLite's message and code.
Result<void> exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  Error error{message != nullptr ? message : sqlite3_errmsg(db), rc};
  sqlite3_free(message);
  return error;
}

// SQLite's message and code of the last failure on `db`.
Error last_error(sqlite3* db) {
  return {sqlite3_errmsg(db), sqlite3_extended_errcode(db)};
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
  Result<void> begin() {
    Result<void> begun = exec(db_, "BEGIN IMMEDIATE");
    open_ = begun.ok();
    return begun;
  }
  Result<void> commit() {
    Result<void> committed = exec(db_, "COMMIT");
    committed_ = committed.ok();
    return committed;
  }

 private:
  sqlite3* db_;
  bool open_ = false;
  bool committed_ = false;
};

// The stored CREATE text of the triggers that index every inserted and deleted row.
Result<std::vector<std::string>> per_row_triggers(sqlite3* db) {
  Statement query = prepare(db,
                            "SELECT sql FROM sqlite_schema WHERE type = 'trigger' AND "
                            "name IN ('items_ai', 'items_ad') ORDER BY name");
  if (!query) return last_error(db);
  std::vector<std::string> sql;
  int rc;
  while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
    sql.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0)));
  }
  if (rc != SQLITE_DONE) return last_error(db);
  return sql;
}

void bind_text(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// The staged rows into items, in staging order, with one statement. False when it fails.
bool insert_all_at_once(sqlite3* db) {
  return sqlite3_exec(db,
                      "INSERT INTO items (name, path, target, category, keywords) "
                      "SELECT name, path, ifnull(target, path), CASE category WHEN 0 THEN "
                      "'program' WHEN 1 THEN 'file' WHEN 2 THEN 'setting' ELSE 'url' END, "
                      "ifnull(keywords, name) "
                      "FROM temp.quivo_staged_items ORDER BY rowid",
                      nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The staged rows into items, one insert statement of its category per row, in staging order. A
// failing insert is passed over. Fails when the staged rows cannot be read.
Result<void> insert_one_by_one(sqlite3* db) {
  Statement rows = prepare(db,
                           "SELECT category, name, path, ifnull(target, path), "
                           "ifnull(keywords, name) FROM "
                           "temp.quivo_staged_items ORDER BY rowid");
  if (!rows) return last_error(db);
  Statement inserts[] = {prepare(db, INSERT_PROGRAM_SQL), prepare(db, INSERT_FILE_SQL),
                         prepare(db, INSERT_SETTING_SQL), prepare(db, INSERT_URL_SQL)};
  int rc;
  while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
    const int category = sqlite3_column_int(rows.get(), 0);
    sqlite3_stmt* insert = category >= 0 && category < 4 ? inserts[category].get() : nullptr;
    if (insert == nullptr) continue;
    for (int column = 1; column <= 4; ++column) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), column));
      bind_text(insert, column,
                {text, static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), column))});
    }
    sqlite3_step(insert);  // a failing insert is passed over; the row still counts
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
  }
  if (rc != SQLITE_DONE) return last_error(db);
  return {};
}

}  // namespace

IndexStaging::IndexStaging(sqlite3* db) : db_(db) {
  // The staged rows go to a file, not to memory, whatever the library's default.
  (void)exec(db_, "PRAGMA temp_store = FILE");
  // Some builds of SQLite (Debian's among them) overwrite every freed page with zeros by default,
  // which makes emptying the previous index write its whole size to the file and the journal,
  // and dropping the staging table write the table's. The index's pages are reused by the new
  // index in the same transaction anyway; this connection frees pages as SQLite's own default
  // does (for the temporary database too, which exists once the table does).
  (void)exec(db_, "PRAGMA secure_delete = OFF");
  const Result<void> created =
      exec(db_,
           "CREATE TEMP TABLE quivo_staged_items (category INTEGER NOT NULL, name TEXT NOT NULL, "
           "path TEXT NOT NULL, target TEXT, keywords TEXT)");
  if (!created) {
    error_ = created.failure();
    failed_ = true;
    return;
  }
  table_ = true;
  (void)exec(db_, "PRAGMA temp.secure_delete = OFF");
  insert_ = prepare(db_,
                    "INSERT INTO temp.quivo_staged_items (category, name, path, target, keywords) "
                    "VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!insert_) {
    error_ = last_error(db_);
    failed_ = true;
  }
}

IndexStaging::~IndexStaging() {
  failed_ = true;  // abandoned: what is still queued is not staged
  finish();
  drop();
}

void IndexStaging::drop() {
  insert_.reset();
  if (table_) sqlite3_exec(db_, "DROP TABLE temp.quivo_staged_items", nullptr, nullptr, nullptr);
  table_ = false;
}

void IndexStaging::add(const IndexRowRef& row) {
  ++count_;
  if (failed_.load(std::memory_order_relaxed)) return;
  if (filled_ == filling_.size()) filling_.emplace_back();
  // Assigned into the strings of a row staged before: no allocation once the batches have grown.
  StagedRow& kept = filling_[filled_++];
  kept.category = row.category;
  kept.name.assign(row.name);
  kept.path.assign(row.path);
  // A file's target is its path and its keywords its name: those are kept and staged once.
  kept.target_is_path = row.target == row.path;
  kept.keywords_are_name = row.keywords == row.name;
  kept.target.assign(kept.target_is_path ? std::string_view() : row.target);
  kept.keywords.assign(kept.keywords_are_name ? std::string_view() : row.keywords);
  if (filled_ == kBatchRows) hand_over();
}

void IndexStaging::hand_over() {
  if (filled_ == 0) return;
  if (!writer_started_) {
    writer_started_ = true;
    try {
      writer_ = std::thread([this] { write_batches(); });
    } catch (const std::system_error&) {
      // No thread: the rows are staged here, batch by batch.
    }
  }
  if (!writer_.joinable()) {
    stage(filling_, filled_);
    filled_ = 0;
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_.size() < kQueuedBatches; });
  queued_.push_back({std::move(filling_), filled_});
  filling_ = spare_.empty() ? std::vector<StagedRow>() : std::move(spare_.back());
  if (!spare_.empty()) spare_.pop_back();
  filled_ = 0;
  lock.unlock();
  changed_.notify_all();
}

void IndexStaging::write_batches() {
  for (;;) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closing_ || !queued_.empty(); });
    if (queued_.empty()) {
      lock.unlock();
      // What this thread took for staging stays with its own heap otherwise.
      platform::release_free_memory();
      return;
    }
    Batch batch = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    changed_.notify_all();
    try {
      stage(batch.rows, batch.size);
      lock.lock();
      spare_.push_back(std::move(batch.rows));
    } catch (...) {
      // Out of memory: the build fails, and the batches still coming are taken and dropped.
      failed_ = true;
      error_.code = SQLITE_NOMEM;
      error_.text = "out of memory";  // short enough not to need memory of its own
    }
  }
}

void IndexStaging::stage(const std::vector<StagedRow>& rows, std::size_t size) {
  if (failed_.load(std::memory_order_relaxed)) return;
  if (const Result<void> begun = exec(db_, "BEGIN"); !begun) {
    error_ = begun.failure();
    failed_ = true;
    return;
  }
  sqlite3_stmt* insert = insert_.get();
  for (std::size_t i = 0; i < size; ++i) {
    const StagedRow& row = rows[i];
    sqlite3_bind_int(insert, 1, static_cast<int>(row.category));
    bind_text(insert, 2, row.name);
    bind_text(insert, 3, row.path);
    if (row.target_is_path) {
      sqlite3_bind_null(insert, 4);
    } else {
      bind_text(insert, 4, row.target);
    }
    if (row.keywords_are_name) {
      sqlite3_bind_null(insert, 5);
    } else {
      bind_text(insert, 5, row.keywords);
    }
    const int rc = sqlite3_step(insert);
    sqlite3_reset(insert);
    if (rc != SQLITE_DONE) {
      error_ = last_error(db_);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      failed_ = true;
      return;
    }
  }
  if (const Result<void> committed = exec(db_, "COMMIT"); !committed) {
    error_ = committed.failure();
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    failed_ = true;
  }
}

void IndexStaging::finish() {
  if (failed_) {
    filled_ = 0;  // nothing more is staged
  } else {
    hand_over();
  }
  if (writer_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
  }
  // What the batches held goes now, before the replacement fills the page cache.
  std::vector<StagedRow>().swap(filling_);
  spare_.clear();
}

Result<void> IndexStaging::replace_index(const std::function<void()>& before_commit) {
  finish();
  Result<void> replaced = failed_ ? Result<void>(error_) : replace_from_table(before_commit);
  drop();
  return replaced;
}

// One statement inserts every row, which costs half the time of a statement per row. When it
// fails and the transaction goes on (an insert refused, by a trigger for instance: the statement's
// changes are undone), the rows go one by one, so that only the refused ones are passed over.
Result<void> IndexStaging::insert_rows() {
  if (insert_all_at_once(db_)) return {};
  if (sqlite3_get_autocommit(db_) != 0) return last_error(db_);
  return insert_one_by_one(db_);
}

Result<void> IndexStaging::replace_from_table(const std::function<void()>& before_commit) {
  insert_.reset();
  // Changed pages are written out only beyond this much (see kReplacementCacheKiB): SQLite would
  // otherwise start as soon as the process's shared page buffer runs short.
  const std::string spill = "PRAGMA main.cache_spill = -" + std::to_string(kReplacementCacheKiB);
  (void)exec(db_, spill.c_str());
  Transaction transaction(db_);
  if (Result<void> begun = transaction.begin(); !begun) return begun;
  // A damaged file is emptied in place by whoever finds the damage (db.hpp), also after this
  // connection made sure of the schema; within the transaction nobody can, so make sure again.
  if (Result<void> schema = exec(db_, SCHEMA_SQL); !schema) return schema;
  const Result<std::vector<std::string>> triggers = per_row_triggers(db_);
  if (!triggers) return triggers.failure();
  for (const char* sql : {"DROP TRIGGER IF EXISTS items_ai; DROP TRIGGER IF EXISTS items_ad;",
                          "DELETE FROM items", "DELETE FROM history"}) {
    if (Result<void> done = exec(db_, sql); !done) return done;
  }
  if (Result<void> inserted = insert_rows(); !inserted) return inserted;
  if (Result<void> rebuilt = exec(db_, "INSERT INTO fts(fts) VALUES('rebuild')"); !rebuilt) {
    return rebuilt;
  }
  for (const auto& sql : *triggers) {
    if (Result<void> created = exec(db_, sql.c_str()); !created) return created;
  }
  if (before_commit) before_commit();
  return transaction.commit();
}

}  // namespace quivo
