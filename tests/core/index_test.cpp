#include "core/index.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <thread>

#include "core/db.hpp"
#include "core/fatal_error.hpp"
#include "core/search.hpp"
#include "core_fixture.hpp"

namespace quivo {
namespace {

struct Item {
  std::int64_t id;
  std::string name;
  std::string category;
};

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

std::int64_t scalar(sqlite3* db, const char* sql) {
  Statement q = prepare(db, sql);
  EXPECT_TRUE(q) << sql;
  if (!q || sqlite3_step(q.get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(q.get(), 0);
}

std::set<std::string> schema(sqlite3* db) {
  std::set<std::string> out;
  Statement q =
      prepare(db, "SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_schema");
  while (sqlite3_step(q.get()) == SQLITE_ROW) {
    out.insert(reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0)));
  }
  return out;
}

std::vector<std::string> matches(sqlite3* db, const std::string& query) {
  std::vector<std::string> out;
  for (const auto& r : search_db(db, query).results) out.push_back(r.name);
  return out;
}

class IndexBuildTest : public ::testing::Test {
 protected:
  Db db() { return open_db(t_.app); }
  test::TestApp t_;
  test::LogCapture log_;
};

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
  Db conn = db();
  const auto before = schema(conn.get());
  const auto first = items(conn.get());
  ASSERT_EQ(sqlite3_exec(conn.get(), "INSERT INTO history (item_id) VALUES (1)", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);

  build_item_index(t_.app, paths, {});
  const auto second = items(conn.get());
  ASSERT_EQ(second.size(), 26u);
  EXPECT_GT(second.front().id, first.back().id);
  EXPECT_EQ(scalar(conn.get(), "SELECT COUNT(*) FROM history"), 0);
  EXPECT_EQ(schema(conn.get()), before);

  // The full-text index follows: each entry is found once, and the triggers work again.
  EXPECT_EQ(matches(conn.get(), "Tool"), (std::vector<std::string>{"Tool.exe"}));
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
  Db reader = db();
  // Enough rows that their pages do not fit SQLite's page cache.
  std::vector<IndexRow> rows;
  for (int i = 0; i < 40000; ++i) {
    const std::string name = "fresh" + std::to_string(i) + ".exe";
    const std::string path = "/some/folder/of/programs/" + std::to_string(i) + "/" + name;
    rows.push_back({IndexCategory::kFile, name, path, path, name});
  }
  std::vector<std::string> seen_old;
  std::vector<std::string> seen_new;
  ASSERT_TRUE(replace_index(writer.get(), rows, nullptr, [&] {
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
  DbError error;
  EXPECT_FALSE(replace_index(read_only.get(), {}, &error));
  EXPECT_EQ(error.code & 0xff, SQLITE_READONLY);
  EXPECT_FALSE(error.message.empty());
  Db conn = db();
  EXPECT_EQ(items(conn.get()).size(), 25u);
  EXPECT_EQ(scalar(conn.get(), "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'trigger'"), 3);
}

TEST_F(IndexBuildTest, AFailedReplacementIsLoggedAsSuchNotAsABuild) {
  build_item_index(t_.app, {}, {});
  {
    Db conn = db();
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

TEST_F(IndexBuildTest, AFailingInsertIsPassedOverAndStillCounted) {
  fixtures::write_file(t_.dir / "search/good.exe", "");
  fixtures::write_file(t_.dir / "search/refused.exe", "");
  {
    Db conn = db();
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
  for (int i = 0; i < 4; ++i) builders.emplace_back([&] { build_item_index(t_.app, paths, {}); });
  for (auto& b : builders) b.join();
  Db conn = db();
  EXPECT_EQ(items(conn.get()).size(), 75u);
  EXPECT_EQ(scalar(conn.get(), "SELECT COUNT(DISTINCT path || category) FROM items"), 75);
  EXPECT_EQ(test::messages(log_, "INFO", "quivo_lib::index").size(), 8u);
}

TEST_F(IndexBuildTest, AnUnusableDatabaseIsFatalAndFreesTheBuildLock) {
  t_.app.data_dir = t_.dir / "not-a-folder";
  fixtures::write_file(t_.dir / "not-a-folder", "a file");
  EXPECT_THROW(build_item_index(t_.app, {}, {}), FatalError);
  // The build lock is free again.
  EXPECT_TRUE(index_build_mutex().try_lock());
  index_build_mutex().unlock();
}

}  // namespace
}  // namespace quivo
