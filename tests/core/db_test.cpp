/*
 * Checks how the index database is opened: what a first open creates, which settings the
 * connection gets, and which failures end in a FatalError. Most tests build a handle on a
 * temporary folder and go through open_db; those about locking call open_db_file directly, where
 * they can shorten the wait for a lock. Results are read back with plain SQL on the returned
 * connection. Connections sit in inner scopes where the file has to be closed before the next
 * step.
 */
#include "core/db.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "core/app_handle.hpp"
#include "core/config.hpp"
#include "core/fatal_error.hpp"
#include "files.hpp"
#include "support/db_rows.hpp"

namespace quivo {
namespace {

using fixtures::TempDir;
using test::column_texts;
using test::exec;
using test::insert_item;

// Sets just the state and the data folder, which is enough for open_db. An empty optional stands
// for a data folder that could not be resolved.
AppHandle handle_with_data_dir(std::optional<std::filesystem::path> data_dir) {
  AppHandle app;
  app.state = std::make_shared<AppState>();
  app.data_dir = std::move(data_dir);
  return app;
}

// Turns the outcome into text so that one comparison covers both cases: without a FatalError the
// fixed answer fails the check. Other exceptions pass through.
std::string fatal_message(const std::function<void()>& action) {
  try {
    action();
  } catch (const FatalError& e) {
    return e.message();
  }
  return "no fatal error";
}

// Runs in another current directory and returns to the old one.
class ScopedCwd {
 public:
  // The old folder is stored before the change. The current directory belongs to the whole
  // process, so nothing else may rely on it meanwhile.
  explicit ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST(OpenDb, FirstOpenCreatesFolderFileAndSchemaSecondChangesNothing) {
  TempDir dir;
  AppHandle app = handle_with_data_dir(dir / "a" / "b" / "com.pemrow.quivo");
  {
    Db db = open_db(app);
    // The filters drop SQLite's own tables and those behind the full-text index. The underscore in
    // LIKE stands for one character, so "fts" itself, with nothing after it, stays in. Row order
    // is the order of creation.
    EXPECT_EQ(column_texts(db.get(),
                           "SELECT type || ' ' || name FROM sqlite_schema "
                           "WHERE name NOT LIKE 'sqlite_%' AND name NOT LIKE 'fts_%' "
                           "ORDER BY rowid"),
              (std::vector<std::string>{"table items", "table fts", "trigger items_ai",
                                        "trigger items_ad", "trigger items_au", "table history"}));
  }
  const auto file = *app.data_dir / "quivo.db";
  const std::string before = fixtures::read_file(file);
  { Db again = open_db(app); }
  // Equal bytes show that opening an existing index writes nothing to it.
  EXPECT_EQ(fixtures::read_file(file), before);
}

TEST(OpenDb, ConnectionSettings) {
  TempDir dir;
  Db db = open_db(handle_with_data_dir(dir.path()));
  // Extended result codes: a UNIQUE violation reports its extended code.
  exec(db.get(), "INSERT INTO history (item_id) VALUES (1)");
  // Without extended codes this would be the general SQLITE_CONSTRAINT.
  EXPECT_EQ(
      sqlite3_exec(db.get(), "INSERT INTO history (item_id) VALUES (1)", nullptr, nullptr, nullptr),
      SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(column_texts(db.get(), "PRAGMA busy_timeout"), std::vector<std::string>{"5000"});
}

TEST(OpenDb, TriggersKeepTheFullTextIndexInStep) {
  TempDir dir;
  Db db = open_db(handle_with_data_dir(dir.path()));
  const auto match = [&](std::string_view term) {
    return column_texts(db.get(), "SELECT rowid FROM fts WHERE fts MATCH '" + std::string(term) +
                                      "' ORDER BY rowid");
  };
  const auto first = insert_item(db.get(), "Visual Studio Code", "program", "code.lnk");
  const auto second = insert_item(db.get(), "控制面板", "setting", "control,panel");
  EXPECT_EQ(match("visual"), std::vector<std::string>{std::to_string(first)});
  EXPECT_EQ(match("lnk"), std::vector<std::string>{std::to_string(first)});
  EXPECT_EQ(match("控制面板"), std::vector<std::string>{std::to_string(second)});

  // The trigger has to remove the old words as well as add the new ones, hence the two checks.
  exec(db.get(), "UPDATE items SET name = 'Notepad' WHERE id = " + std::to_string(first));
  EXPECT_TRUE(match("visual").empty());
  EXPECT_EQ(match("notepad"), std::vector<std::string>{std::to_string(first)});

  exec(db.get(), "DELETE FROM items");
  EXPECT_TRUE(match("notepad").empty());
  EXPECT_TRUE(match("panel").empty());

  // AUTOINCREMENT: ids are never given out twice.
  const auto third = insert_item(db.get(), "Terminal");
  // Plain row ids would start again at 1 in the emptied table. History rows refer to items by id
  // and outlive them, so a reused id would hand old launches to a new item.
  EXPECT_GT(third, second);
}

TEST(OpenDb, HistoryAllowsOneRowPerItemAndOutlivesItems) {
  TempDir dir;
  Db db = open_db(handle_with_data_dir(dir.path()));
  // No item 42 exists, so this also shows that history does not require one. The other columns
  // take their defaults, a launch count of 1 and a last use of 0.
  exec(db.get(), "INSERT INTO history (item_id) VALUES (42)");
  EXPECT_NE(sqlite3_exec(db.get(), "INSERT INTO history (item_id) VALUES (42)", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  EXPECT_EQ(column_texts(db.get(),
                         "SELECT item_id || ',' || launch_count || ',' || last_used "
                         "FROM history"),
            std::vector<std::string>{"42,1,0"});
}

TEST(OpenDb, UnresolvedDataFolderUsesTheRelativeFallback) {
  TempDir dir;
  AppHandle app = handle_with_data_dir(std::nullopt);
  // Declared after the temporary folder and so destroyed first: the process leaves the folder
  // before it is removed.
  ScopedCwd cwd(dir.path());
  // Unlike a resolved data folder, the fallback folder is not created, so opening fails until it
  // exists.
  EXPECT_EQ(fatal_message([&] { open_db(app); }), "Failed to open index DB");
  EXPECT_FALSE(std::filesystem::exists(dir / ".quivo_data"));

  std::filesystem::create_directory(dir / ".quivo_data");
  { Db db = open_db(app); }
  EXPECT_TRUE(std::filesystem::exists(dir / ".quivo_data" / "quivo.db"));
}

TEST(OpenDb, FileThatIsNotADatabaseIsKeptAsideAndTheIndexStartsAfresh) {
  TempDir dir;
  fixtures::write_file(dir / "quivo.db", std::string(4096, 'x'));
  Db db = open_db(handle_with_data_dir(dir.path()));
  EXPECT_EQ(column_texts(db.get(), "SELECT count(*) FROM items"), std::vector<std::string>{"0"});
  const auto names = fixtures::file_names(dir.path());
  ASSERT_EQ(names.size(), 3u);  // quivo.db, its copy and the lock file of the repair
  // The names are sorted: quivo.db itself comes first, its copy second.
  EXPECT_EQ(fixtures::read_file(dir / names[1]), std::string(4096, 'x'));
}

TEST(OpenDb, FolderInTheWayOfTheFileIsFatal) {
  TempDir dir;
  std::filesystem::create_directories(dir / "quivo.db");
  // A folder cannot be opened as a database, which is not damage to a file, so the error is fatal
  // and nothing starts afresh.
  EXPECT_EQ(fatal_message([&] { open_db(handle_with_data_dir(dir.path())); }),
            "Failed to open index DB");
}

TEST(OpenDb, BusyDuringTheSchemaBatchIsNotFatal) {
  TempDir dir;
  const auto file = dir / "quivo.db";
  { Db created = open_db_file(file); }

  Db holder = open_db_file(file);
  exec(holder.get(), "BEGIN EXCLUSIVE");
  // The schema is already complete, so the connection is usable even though the batch could not
  // get its lock.
  Db busy = open_db_file(file, 20);  // gives up waiting after 20 ms, and goes on
  ASSERT_TRUE(busy);
  // The holder lets go before the count, which could otherwise meet the same lock.
  exec(holder.get(), "COMMIT");
  EXPECT_EQ(column_texts(busy.get(), "SELECT count(*) FROM items"), std::vector<std::string>{"0"});
}

TEST(OpenDb, SchemaThatCannotBeCreatedWhileAnotherWriterHoldsTheFileIsFatal) {
  TempDir dir;
  const auto file = dir / "quivo.db";
  Db holder = open_db_file(file);
  // With a table missing, the batch really has to write. That makes the lock fatal here, unlike in
  // the test above.
  exec(holder.get(), "DROP TABLE history");
  exec(holder.get(), "BEGIN IMMEDIATE");  // readers may read, nobody else may write
  EXPECT_EQ(fatal_message([&] { open_db_file(file, 20); }), "Failed to init schema");
  exec(holder.get(), "ROLLBACK");
}

}  // namespace
}  // namespace quivo
