/*
 * Runs index builds and replacements against SQLite databases in per-test folders, then reads the
 * result back. A test prepares sources (files, registry values or ready-made rows), calls
 * build_item_index, replace_index or IndexStaging, and compares items, history, full-text matches
 * and captured log messages through the small query helpers. Failures are provoked by triggers
 * that abort, a read-only connection, a source that throws or a data folder that is really a file.
 * Row ids matter throughout: a rebuild hands out higher ones, so unchanged ids show that the old
 * rows were never replaced.
 */
#include "core/index.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/db.hpp"
#include "core/fatal_error.hpp"
#include "core/index_staging.hpp"
#include "core/search.hpp"
#include "core_fixture.hpp"
#include "platform/desktop_entries.hpp"
#include "platform/registry.hpp"

namespace quivo {
namespace {

struct Item {
  std::int64_t id;
  std::string name;
  std::string category;
};

// Ordering by id makes front() and back() the lowest and highest ids, which the tests on insertion
// order and on renewed ids depend on. Name and category must not be NULL, since a std::string
// cannot be built from a null pointer.
std::vector<Item> items(sqlite3* db) {
  std::vector<Item> out;
  Statement q = prepare(db, "SELECT id, name, category FROM items ORDER BY id");
  while (sqlite3_step(q.get()) == SQLITE_ROW) {
    out.push_back({sqlite3_column_int64(q.get(), 0),
                   reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 1)),
                   reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 2))});
  }
  return out;
}

// Gives the first column of the first row, or -1 when the statement cannot be prepared or yields
// no row. The callers ask for counts, which cannot be negative, so -1 never passes for a real
// answer.
std::int64_t scalar(sqlite3* db, const char* sql) {
  Statement q = prepare(db, sql);
  EXPECT_TRUE(q) << sql;
  if (!q || sqlite3_step(q.get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(q.get(), 0);
}

// Flattens each schema object to one string so that two snapshots compare with ==. The set drops
// the order, so a trigger that is dropped and created again with the same text counts as
// unchanged. The ifnull is needed because automatic indexes have a NULL sql, and joining NULL with
// || would make the whole string NULL.
std::set<std::string> schema(sqlite3* db) {
  std::set<std::string> out;
  Statement q =
      prepare(db, "SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_schema");
  while (sqlite3_step(q.get()) == SQLITE_ROW) {
    out.insert(reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0)));
  }
  return out;
}

// Goes through the application's own search instead of a plain SELECT, so a match also shows that
// the full-text index is in step with items.
std::vector<std::string> matches(sqlite3* db, const std::string& query) {
  std::vector<std::string> out;
  for (const auto& r : search_db(db, query).results) out.push_back(r.name);
  return out;
}

// The SQLite temporary files that this process holds open (a build's staging table lives in one;
// SQLite names them etilqs_*, and on Linux they have no name left in their folder); nullopt where
// the system does not tell.
std::optional<std::size_t> open_sqlite_temp_files() {
#if defined(__linux__)
  std::size_t count = 0;
  std::error_code error;
  // If the folder cannot be opened, the iterator starts at its end and `error` is set, so the loop
  // is skipped and the result is nullopt, not a misleading zero.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    // A separate code for each link: a descriptor that cannot be read, for example because another
    // thread has just closed it, is skipped without spoiling the whole count.
    std::error_code unreadable;
    const auto target = std::filesystem::read_symlink(fd.path(), unreadable);
    // Only the start of the name is compared, because Linux appends to the link of an unlinked
    // file: "/tmp/etilqs_ab (deleted)" still counts.
    if (!unreadable && target.filename().string().starts_with("etilqs_")) ++count;
  }
  if (error) return std::nullopt;
  return count;
#else
  return std::nullopt;
#endif
}

// Runs `on_read` for every desktop entry file the walk finds, and reads none.
class DesktopEntriesProbe final : public platform::DesktopEntries {
 public:
  explicit DesktopEntriesProbe(std::function<void()> on_read) : on_read_(std::move(on_read)) {}
  std::vector<platform::DesktopEntry> menu_entries(const platform::Environment&) const override {
    return {};
  }
  std::optional<platform::DesktopEntry> read(const std::string&,
                                             const platform::Environment&) const override {
    // Runs on the thread that calls read(), so an exception thrown by the callback leaves through
    // read() into the build.
    on_read_();
    return std::nullopt;
  }
  Result<void> launch(const std::string&) const override { return Error{"not here"}; }

 private:
  std::function<void()> on_read_;
};

class IndexBuildTest : public ::testing::Test {
 protected:
  // Opens a new connection at each call. In `items(db().get())` the temporary Db lives until the
  // end of the full expression, long enough for the query.
  Db db() { return open_db(t_.app); }
  test::TestApp t_;
  test::LogCapture log_;
};

// 19 of the 25 entries are settings, which leaves 6 of other categories. Since rows are read by
// id, the first and last names also pin the order of insertion.
TEST_F(IndexBuildTest, WithoutSourcesTheIndexHoldsTheTwentyFiveBuiltInEntries) {
  build_item_index(t_.app, {}, {});
  const auto rows = items(db().get());
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const Item& i) { return i.category == "setting"; }),
            19);
  EXPECT_EQ(rows.front().name, "控制面板");
  EXPECT_EQ(rows.back().name, "Gitea");
  EXPECT_EQ(test::messages(log_, "INFO", "quivo_lib::index"),
            (std::vector<std::string>{"Building index...", "Index built: 25 entries"}));
  EXPECT_TRUE(test::messages(log_, "WARN", "quivo_lib::index").empty());
}

TEST_F(IndexBuildTest, ARebuildGivesNewIdsEmptiesHistoryAndKeepsTheSchema) {
  fixtures::write_file(t_.dir / "search/Tool.exe", "");
  const std::vector<std::string> paths = {(t_.dir / "search").string()};
  build_item_index(t_.app, paths, {});
  // This connection stays open across the rebuild, so the later checks also show that an existing
  // connection keeps working with the new rows and triggers.
  Db conn = db();
  const auto before = schema(conn.get());
  const auto first = items(conn.get());
  ASSERT_EQ(sqlite3_exec(conn.get(), "INSERT INTO history (item_id) VALUES (1)", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);

  build_item_index(t_.app, paths, {});
  const auto second = items(conn.get());
  ASSERT_EQ(second.size(), 26u);
  // The lowest new id lies above the highest old one, so no id is used again: if the first build
  // ended at 26, the second starts at 27 or later. An id remembered from before cannot point to a
  // different item.
  EXPECT_GT(second.front().id, first.back().id);
  EXPECT_EQ(scalar(conn.get(), "SELECT COUNT(*) FROM history"), 0);
  EXPECT_EQ(schema(conn.get()), before);

  // The full-text index follows: each entry is found once, and the triggers work again.
  EXPECT_EQ(matches(conn.get(), "Tool"), (std::vector<std::string>{"Tool.exe"}));
  // Counts in the full-text table itself; an entry left over from the first build would make this
  // 2.
  EXPECT_EQ(scalar(conn.get(), "SELECT COUNT(*) FROM fts WHERE fts MATCH '\"计算器\"*'"), 1);
  ASSERT_EQ(sqlite3_exec(conn.get(), "DELETE FROM items WHERE name = 'Tool.exe'", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  EXPECT_TRUE(matches(conn.get(), "Tool").empty());
  ASSERT_EQ(sqlite3_exec(conn.get(),
                         "INSERT INTO items (name, path, target, category) VALUES "
                         "('Zed', 'z', 'z', 'file')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(matches(conn.get(), "Zed"), (std::vector<std::string>{"Zed"}));
}

TEST_F(IndexBuildTest, ASearchDuringTheReplacementSeesThePreviousIndex) {
  build_item_index(t_.app, {}, {});
  Db writer = db();
  // The reader needs its own connection, because the writer's connection would see its own
  // uncommitted changes.
  Db reader = db();
  // Enough rows that their pages do not fit SQLite's page cache.
  std::vector<IndexRow> rows;
  // From i = 10000 on, a row carries two 14-byte names and two 45-byte paths, 118 bytes of text,
  // so the whole set comes to more than 4 MB.
  for (int i = 0; i < 40000; ++i) {
    const std::string name = "fresh" + std::to_string(i) + ".exe";
    const std::string path = "/some/folder/of/programs/" + std::to_string(i) + "/" + name;
    rows.push_back({IndexCategory::kFile, name, path, path, name});
  }
  std::vector<std::string> seen_old;
  std::vector<std::string> seen_new;
  // The callback runs inside replace_index, while the reader must still get the old rows. Results
  // are stored and checked afterwards, when the same two queries must give the opposite answers.
  // Numbers have no leading zeros, so "fresh0" can match just one name.
  ASSERT_TRUE(replace_index(writer.get(), rows, [&] {
    seen_old = matches(reader.get(), "计算器");
    seen_new = matches(reader.get(), "fresh0");
  }));
  EXPECT_EQ(seen_old, (std::vector<std::string>{"计算器"}));
  EXPECT_TRUE(seen_new.empty());
  EXPECT_EQ(matches(reader.get(), "fresh0"), (std::vector<std::string>{"fresh0.exe"}));
  EXPECT_TRUE(matches(reader.get(), "计算器").empty());
}

TEST_F(IndexBuildTest, AFailedReplacementKeepsThePreviousIndex) {
  build_item_index(t_.app, {}, {});
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2((t_.dir / "data/quivo.db").string().c_str(), &raw, SQLITE_OPEN_READONLY,
                            nullptr),
            SQLITE_OK);
  Db read_only(raw);
  // The empty list makes a wrongly accepted replacement visible: it would leave no items, whereas
  // 25 are expected below.
  const auto replaced = replace_index(read_only.get(), {});
  EXPECT_FALSE(replaced);
  // The low byte of an extended SQLite result code is its primary code, so any read-only variant
  // passes: 1032 & 0xff is 8, SQLITE_READONLY.
  EXPECT_EQ(replaced.code() & 0xff, SQLITE_READONLY);
  EXPECT_FALSE(replaced.error().empty());
  Db conn = db();
  EXPECT_EQ(items(conn.get()).size(), 25u);
  EXPECT_EQ(scalar(conn.get(), "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'trigger'"), 3);
}

TEST_F(IndexBuildTest, AFailedReplacementIsLoggedAsSuchNotAsABuild) {
  build_item_index(t_.app, {}, {});
  {
    Db conn = db();
    // The trigger refuses the deletion of old rows, so the sources are still gathered and only the
    // replacement fails. The text given to RAISE comes back as the reason in the warning.
    ASSERT_EQ(sqlite3_exec(conn.get(),
                           "CREATE TRIGGER keep BEFORE DELETE ON items "
                           "BEGIN SELECT RAISE(ABORT, 'kept'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  build_item_index(t_.app, {}, {});
  EXPECT_EQ(test::messages(log_, "INFO", "quivo_lib::index"),
            (std::vector<std::string>{"Building index...", "Index built: 25 entries",
                                      "Building index..."}));
  EXPECT_EQ(test::messages(log_, "WARN", "quivo_lib::index"),
            (std::vector<std::string>{
                "Failed to replace index: kept",
                "Index not rebuilt: 25 entries dropped, the previous index stays"}));
  EXPECT_EQ(items(db().get()).size(), 25u);
}

// Whether the build fails in the middle of its sources (after thousands of rows were staged) or
// when it replaces the index, the previous index stays as it was, with its ids, and nothing of the
// staging is left: no table, no temporary file.
TEST_F(IndexBuildTest, ABuildThatFailsHalfwayLeavesThePreviousIndexAndNoStaging) {
  struct Case {
    const char* what;
    bool source_fails;  // else the replacement is refused
  };
  // Each case gets its own app folder and log, so the trigger and registry values of one cannot
  // affect the other.
  for (const Case c : {Case{"a source fails", true}, Case{"the replacement fails", false}}) {
    SCOPED_TRACE(c.what);
    test::TestApp t;
    test::LogCapture log;
    fixtures::write_file(t.dir / "search/Tool.exe", "");
    const std::vector<std::string> paths = {(t.dir / "search").string()};
    build_item_index(t.app, paths, {});
    Db conn = open_db(t.app);
    const auto before = items(conn.get());
    ASSERT_EQ(before.size(), 26u);

    // Enough rows ahead of the failing source that batches of them are staged first, and more
    // than the temporary database's cache holds, so that they are written out to its file.
    const std::u16string location = u"C:\\" + std::u16string(1000, u'x');
    // Each row holds a location of 1003 characters, so two batches come to over 8 MB.
    for (std::size_t i = 0; i < 2 * IndexStaging::kBatchRows; ++i) {
      const std::string key = std::string(kUninstallKey) + "\\App" + std::to_string(i);
      t.registry->set_value(
          key, "DisplayName",
          platform::RegistryValue::of_units(platform::RegistryValueType::kSz, u"Installed"));
      t.registry->set_value(
          key, "InstallLocation",
          platform::RegistryValue::of_units(platform::RegistryValueType::kSz, location));
    }
    std::optional<std::size_t> staging_files;
    if (c.source_fails) {
      fixtures::write_file(t.dir / "search/broken.desktop", "");
      t.app.desktop_entries = std::make_shared<DesktopEntriesProbe>([&] {
        // The staging thread has written staged rows out by now (where the system tells).
        for (int i = 0; i < 500 && open_sqlite_temp_files().value_or(1) == 0; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Must be stored before the throw; the check after the build needs the count from the time
        // when staging was still alive.
        staging_files = open_sqlite_temp_files();
        throw std::runtime_error("the source failed");
      });
      EXPECT_THROW(build_item_index(t.app, paths, {}), std::runtime_error);
      if (staging_files) {
        EXPECT_GT(*staging_files, 0u);
      }
    } else {
      ASSERT_EQ(sqlite3_exec(conn.get(),
                             "CREATE TRIGGER keep BEFORE DELETE ON items "
                             "BEGIN SELECT RAISE(ABORT, 'kept'); END",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
      build_item_index(t.app, paths, {});
      // 8218 is 25 built-in entries, Tool.exe and 8192 registry rows, that is two batches of 4096.
      EXPECT_EQ(log.count("Index not rebuilt: 8218 entries dropped, the previous index stays"), 1u);
    }

    const auto after = items(conn.get());
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      // Comparing ids as well as names catches rows that were deleted and inserted again, since
      // those would carry new ids.
      EXPECT_EQ(after[i].id, before[i].id);
      EXPECT_EQ(after[i].name, before[i].name);
    }
    EXPECT_EQ(matches(conn.get(), "Tool"), (std::vector<std::string>{"Tool.exe"}));
    EXPECT_EQ(open_sqlite_temp_files().value_or(0), 0u);
    // sqlite_schema describes the main database only, so this looks for a staging table left in
    // the lasting file.
    EXPECT_EQ(scalar(conn.get(), "SELECT COUNT(*) FROM sqlite_schema WHERE name LIKE '%staged%'"),
              0);
  }
}

// The staging table goes with the staging, whether the index was replaced or not.
TEST_F(IndexBuildTest, TheStagingTableGoesWithTheStaging) {
  build_item_index(t_.app, {}, {});
  Db conn = db();
  const auto staged_tables = [&] {
    // Temporary tables belong to one connection, so the count has to run on the connection that
    // was handed to IndexStaging.
    return scalar(conn.get(), "SELECT COUNT(*) FROM sqlite_temp_schema WHERE type = 'table'");
  };
  const IndexRow row{IndexCategory::kFile, "a.exe", "/a.exe", "/a.exe", "a.exe"};
  {
    IndexStaging staging(conn.get());
    staging.add(ref_of(row));
    EXPECT_EQ(staged_tables(), 1);
  }
  EXPECT_EQ(staged_tables(), 0);
  // The accepted round comes first, because the trigger stays once created and would refuse every
  // later replacement.
  for (const bool refused : {false, true}) {
    if (refused) {
      ASSERT_EQ(sqlite3_exec(conn.get(),
                             "CREATE TRIGGER keep BEFORE DELETE ON items "
                             "BEGIN SELECT RAISE(ABORT, 'kept'); END",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
    }
    IndexStaging staging(conn.get());
    staging.add(ref_of(row));
    EXPECT_EQ(staging.replace_index().ok(), !refused);
    // The staging object is still alive here, so replace_index itself has to drop the table,
    // without waiting for the destructor.
    EXPECT_EQ(staged_tables(), 0);
  }
  EXPECT_EQ(matches(conn.get(), "a"), (std::vector<std::string>{"a.exe"}));
}

TEST_F(IndexBuildTest, AFailingInsertIsPassedOverAndStillCounted) {
  fixtures::write_file(t_.dir / "search/good.exe", "");
  fixtures::write_file(t_.dir / "search/refused.exe", "");
  {
    Db conn = db();
    // ABORT undoes just the one INSERT, so the rest of the replacement goes on. The log counts 25
    // + 2 = 27 entries gathered, while the table holds 26.
    ASSERT_EQ(sqlite3_exec(conn.get(),
                           "CREATE TRIGGER refuse BEFORE INSERT ON items WHEN new.name = "
                           "'refused.exe' BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  build_item_index(t_.app, {(t_.dir / "search").string()}, {});
  EXPECT_EQ(log_.count("Index built: 27 entries"), 1u);
  EXPECT_EQ(items(db().get()).size(), 26u);
}

TEST_F(IndexBuildTest, ConcurrentBuildsLeaveEachEntryOnce) {
  for (int i = 0; i < 50; ++i)
    fixtures::write_file(t_.dir / "search" / (std::to_string(i) + ".exe"), "");
  const std::vector<std::string> paths = {(t_.dir / "search").string()};
  std::vector<std::thread> builders;
  // The threads use `paths` and the fixture by reference, so they must be joined before the test
  // ends.
  for (int i = 0; i < 4; ++i) builders.emplace_back([&] { build_item_index(t_.app, paths, {}); });
  for (auto& b : builders) b.join();
  Db conn = db();
  // 25 built-in entries plus 50 files. Builds that interleaved could leave entries twice, which
  // the distinct count would reveal. Four builds with two INFO lines each give the 8 messages.
  EXPECT_EQ(items(conn.get()).size(), 75u);
  EXPECT_EQ(scalar(conn.get(), "SELECT COUNT(DISTINCT path || category) FROM items"), 75);
  EXPECT_EQ(test::messages(log_, "INFO", "quivo_lib::index").size(), 8u);
}

TEST_F(IndexBuildTest, AnUnusableDatabaseIsFatalAndFreesTheBuildLock) {
  t_.app.data_dir = t_.dir / "not-a-folder";
  // A regular file stands where the data folder should be, so no database can be created beneath
  // it.
  fixtures::write_file(t_.dir / "not-a-folder", "a file");
  EXPECT_THROW(build_item_index(t_.app, {}, {}), FatalError);
  // The build lock is free again.
  EXPECT_TRUE(index_build_mutex().try_lock());
  // Releases what try_lock took, or a later build in this process would wait forever.
  index_build_mutex().unlock();
}

}  // namespace
}  // namespace quivo
