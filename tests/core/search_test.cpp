#include "core/search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/app_handle.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/json_writer.hpp"
#include "files.hpp"
#include "support/db_rows.hpp"
#include "support/log_capture.hpp"

namespace quivo {
namespace {

using test::exec;
using test::insert_item;
using test::set_history;
using testing::ElementsAre;

std::vector<std::string> names(const SearchResponse& response) {
  std::vector<std::string> out;
  for (const auto& r : response.results) out.push_back(r.name);
  return out;
}

class SearchTest : public testing::Test {
 protected:
  SearchTest() : db_(open_db_file(dir_ / "quivo.db")) {}
  sqlite3* db() { return db_.get(); }
  SearchResponse run(std::string_view query) {
    SearchResponse response = search_db(db(), query);
    EXPECT_EQ(response.total, response.results.size());
    return response;
  }

  fixtures::TempDir dir_;
  Db db_;
};

TEST(BuildFtsQuery, PiecesBecomeQuotedPrefixTerms) {
  const std::pair<std::string, std::string> cases[] = {
      {"vis code", R"("vis"* AND "code"*)"},
      {"  chrome  ", R"("chrome"*)"},
      {"a\t\n\v\f\rb", R"("a"* AND "b"*)"},
      {"控制\u3000面板\u00a0x\u2003y\u205Fz", R"("控制"* AND "面板"* AND "x"* AND "y"* AND "z"*)"},
      {"google-chrome", R"("google-chrome"*)"},
      {"Ab\"c", R"("Ab""c"*)"},
      {"\"", R"(""""*)"},
      {"", ""},
      {" \u2028\u2029 ", ""},
      {"a\u200Bb", "\"a\u200Bb\"*"},  // zero width space is not white space
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(build_fts_query(text), expected) << text;
}

TEST_F(SearchTest, WordIsATokenPrefix) {
  insert_item(db(), "Google Chrome");
  insert_item(db(), "Chromium");
  insert_item(db(), "xchrome");
  insert_item(db(), "Google Earth");
  EXPECT_THAT(names(run("chrom")), testing::UnorderedElementsAre("Google Chrome", "Chromium"));
  EXPECT_THAT(names(run("chrome")), ElementsAre("Google Chrome"));
  EXPECT_THAT(names(run("goo chr")), ElementsAre("Google Chrome"));
  EXPECT_THAT(names(run("CHROMIUM")), ElementsAre("Chromium"));
}

TEST_F(SearchTest, ChineseRunIsOneTokenMatchedFromItsStartOnly) {
  insert_item(db(), "控制面板", "setting");
  test::LogCapture log;
  EXPECT_THAT(names(run("控制")), ElementsAre("控制面板"));
  EXPECT_TRUE(run("面板").results.empty());
  EXPECT_TRUE(log.lines().empty());  // no fallback was tried
}

TEST_F(SearchTest, PunctuationInsideAPieceMakesAPhrase) {
  insert_item(db(), "google chrome");
  insert_item(db(), "google big chrome");
  EXPECT_THAT(names(run("google-chrome")), ElementsAre("google chrome"));
  EXPECT_THAT(names(run("google-chr")), ElementsAre("google chrome"));
}

TEST_F(SearchTest, DoubleQuotesAreTextNotSyntax) {
  insert_item(db(), "ab c");
  insert_item(db(), "say \"hi\"");
  test::LogCapture log;
  EXPECT_THAT(names(run("ab\"c")), ElementsAre("ab c"));
  EXPECT_THAT(names(run("\"hi")), ElementsAre("say \"hi\""));
  EXPECT_TRUE(run("\" OR \"").results.empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SearchTest, MalformedMatchTextAnswersNothingWithoutFallback) {
  insert_item(db(), "anything");
  test::LogCapture log;
  // A piece without any token matches nothing.
  EXPECT_TRUE(run("-").results.empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SearchTest, AnErrorWhileReadingIsLoggedNotPassedOffAsNoResults) {
  insert_item(db(), "Google Chrome", "program");
  // Every statement is stopped once it runs: prepared fine, failed while running. (Some SQLite
  // versions call the handler while preparing too; only a statement that runs is stopped.)
  sqlite3_progress_handler(
      db(), 1,
      [](void* connection) {
        auto* handle = static_cast<sqlite3*>(connection);
        for (sqlite3_stmt* s = sqlite3_next_stmt(handle, nullptr); s != nullptr;
             s = sqlite3_next_stmt(handle, s)) {
          if (sqlite3_stmt_busy(s)) return 1;
        }
        return 0;
      },
      db());
  test::LogCapture log;
  const std::pair<std::string, std::string> cases[] = {
      {"chrome", R"(Search failed (query: "chrome"*): interrupted)"},
      {" ", "Search failed (query:  ): interrupted"},
  };
  for (const auto& [query, message] : cases) {
    EXPECT_TRUE(run(query).results.empty()) << query;
  }
  ASSERT_EQ(log.lines().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(log.lines()[i].level, "WARN");
    EXPECT_EQ(log.lines()[i].target, "quivo_lib::search");
    EXPECT_EQ(log.lines()[i].message, cases[i].second);
  }
}

TEST_F(SearchTest, NulSeparatesPiecesLikeWhiteSpace) {
  insert_item(db(), "Google Chrome");
  test::LogCapture log;
  using namespace std::string_literals;
  EXPECT_THAT(names(run("goo\0chr"s)), ElementsAre("Google Chrome"));
  EXPECT_THAT(names(run("chrome\0"s)), ElementsAre("Google Chrome"));
  EXPECT_TRUE(run("\0goo\0gle"s).results.empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SearchTest, SeparatorsFillingTheBoundMakeATextWithoutWords) {
  insert_item(db(), "Google", "url", "搜索,google");
  insert_item(db(), "App", "program");
  std::string next_lines;
  for (int i = 0; i < 600; ++i) next_lines += "\u0085";
  std::string ideographic_spaces;
  for (int i = 0; i < 342; ++i) ideographic_spaces += "\u3000";  // 1,026 bytes
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {std::string(1100, '\0') + "google", {"App"}},
      {next_lines + "google", {"App"}},
      {ideographic_spaces + "google", {"App"}},
      {std::string(kMaxQueryBytes, ' ') + "google", {"App"}},
      // One byte of the word within the bound: a text with words.
      {std::string(kMaxQueryBytes - 1, ' ') + "google", {"Google"}},
  };
  test::LogCapture log;
  for (const auto& [query, expected] : cases) {
    EXPECT_EQ(names(run(query)), expected) << query.size();
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST(BuildFtsQuery, RepeatedPiecesDroppedAndPiecesAndLengthBounded) {
  using namespace std::string_literals;
  std::string many;  // 40 different pieces
  std::string first32;
  for (int i = 0; i < 40; ++i) {
    many += "w" + std::to_string(i) + " ";
    if (i < 32) first32 += (i ? " AND " : "") + ("\"w"s + std::to_string(i) + "\"*");
  }
  std::string repeated;  // 2,000 copies of two words
  for (int i = 0; i < 2000; ++i) repeated += "vis code ";
  const std::string long_piece(5000, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"a b a b c", R"("a"* AND "b"* AND "c"*)"},
      // Cut at the byte bound: what is left of a cut word still narrows as its prefix.
      {repeated, R"("vis"* AND "code"* AND "cod"*)"},
      {many, first32},
      {long_piece, "\"" + std::string(kMaxQueryBytes, 'x') + "\"*"},
      {std::string(1022, 'y') + "控z", "\"" + std::string(1022, 'y') + "\"*"},
      {"a\0b"s, R"("a"* AND "b"*)"},
      {"\0\0"s, ""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(build_fts_query(text), expected) << text.substr(0, 40);
  }
}

TEST_F(SearchTest, RankingNameOverKeywordsThenLaunchesThenRecency) {
  const auto by_keyword = insert_item(db(), "Editor", "program", "code");
  const auto by_name = insert_item(db(), "Code", "program", "editor");
  EXPECT_THAT(names(run("code")), ElementsAre("Code", "Editor"));
  (void)by_keyword;
  (void)by_name;

  exec(db(), "DELETE FROM items");
  // Names of equal length, so that every match is equally relevant.
  insert_item(db(), "Tool never");
  const auto once_old = insert_item(db(), "Tool oldie");
  const auto many = insert_item(db(), "Tool manyy");
  const auto once_new = insert_item(db(), "Tool newer");
  const auto zero_null = insert_item(db(), "Tool zeros");
  set_history(db(), once_old, 1, 100);
  set_history(db(), many, 5, 50);
  set_history(db(), once_new, 1, 200);
  set_history(db(), zero_null, 0, std::nullopt);
  // Launch count first, then last use; rows without a last use after all launched ones.
  const auto response = run("tool");
  const auto found = names(response);
  ASSERT_EQ(found.size(), 5u);
  EXPECT_THAT(std::vector(found.begin(), found.begin() + 3),
              ElementsAre("Tool manyy", "Tool newer", "Tool oldie"));
  // The two rows that tie on every key come in any order.
  EXPECT_THAT(std::vector(found.begin() + 3, found.end()),
              testing::UnorderedElementsAre("Tool never", "Tool zeros"));
  EXPECT_EQ(response.results[0].launched, 5u);
  EXPECT_EQ(response.results[0].last_used, 50);
  EXPECT_EQ(response.results[4].launched, 0u);
  EXPECT_EQ(response.results[4].last_used, std::nullopt);
  EXPECT_GT(response.results[0].score, 0.0);
}

TEST_F(SearchTest, AtMostThirtyMatchesTheBestOfAllMatches) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(insert_item(db(), "item " + std::to_string(i)));
  // Equally relevant matches: the launched ones come first even when found last.
  set_history(db(), ids[38], 2, 10);
  set_history(db(), ids[39], 5, 10);
  const auto response = run("item");
  EXPECT_EQ(response.total, 30u);
  ASSERT_GE(names(response).size(), 2u);
  EXPECT_EQ(names(response)[0], "item 39");
  EXPECT_EQ(names(response)[1], "item 38");
}

TEST_F(SearchTest, TextWithoutWordsAnswersTheRecentList) {
  const auto a = insert_item(db(), "App A", "program");
  const auto b = insert_item(db(), "App B", "program");
  const auto s = insert_item(db(), "Setting S", "setting");
  const auto f = insert_item(db(), "File F", "file");
  const auto u = insert_item(db(), "Url U", "url");
  insert_item(db(), "Never N", "program");
  set_history(db(), a, 2, 10);
  set_history(db(), b, 2, 20);
  set_history(db(), s, 3, 5);
  set_history(db(), f, 9, 9);
  set_history(db(), u, 9, 9);

  for (std::string_view query : {"", " ", "\t\u3000\u00a0"}) {
    const auto response = run(query);
    EXPECT_THAT(names(response), ElementsAre("Setting S", "App B", "App A", "Never N")) << query;
    for (const auto& r : response.results) EXPECT_EQ(r.score, 0.0);
  }

  for (int i = 0; i < 30; ++i) insert_item(db(), "more " + std::to_string(i), "setting");
  EXPECT_EQ(run(" ").total, 20u);
}

TEST_F(SearchTest, UnreadableRowsAreLeftOut) {
  const auto big = insert_item(db(), "Tool big");
  insert_item(db(), "Tool fine");
  set_history(db(), big, 4294967296, 1);
  exec(db(),
       "INSERT INTO items (name, path, target, category) VALUES (CAST('Tool blob' AS BLOB), "
       "'p', 't', 'program')");
  EXPECT_THAT(names(run("tool")), ElementsAre("Tool fine"));
  EXPECT_THAT(names(run("")), ElementsAre("Tool fine"));
}

// A database whose full-text table is missing: the full-text statement cannot be prepared.
class FallbackTest : public testing::Test {
 protected:
  FallbackTest() {
    sqlite3* raw = nullptr;
    sqlite3_open((dir_ / "plain.db").string().c_str(), &raw);
    db_.reset(raw);
    exec(db_.get(),
         "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, path "
         "TEXT NOT NULL, target TEXT NOT NULL, category TEXT NOT NULL, keywords TEXT NOT NULL "
         "DEFAULT '');"
         "CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER NOT NULL, "
         "launch_count INTEGER DEFAULT 1, last_used INTEGER DEFAULT 0, UNIQUE(item_id));");
  }

  fixtures::TempDir dir_;
  Db db_;
};

TEST_F(FallbackTest, SubstringMatchReplacesTheFullTextQuery) {
  const auto mid = insert_item(db_.get(), "Notepad++", "program", "editor");
  insert_item(db_.get(), "My_Tool", "program", "tools");
  const auto often = insert_item(db_.get(), "PadWriter", "file", "");
  set_history(db_.get(), often, 3, 1);
  set_history(db_.get(), mid, 1, 1);

  test::LogCapture log;
  auto response = search_db(db_.get(), "pad");
  EXPECT_THAT(names(response), ElementsAre("PadWriter", "Notepad++"));
  EXPECT_EQ(response.results[0].score, 1.0);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, "WARN");
  EXPECT_EQ(log.lines()[0].target, "quivo_lib::search");
  EXPECT_EQ(log.lines()[0].message, R"(FTS prepare failed (query: "pad"*), falling back to LIKE)");

  // % and _ are wildcards; white space at the ends is part of the pattern; keywords match too.
  EXPECT_THAT(names(search_db(db_.get(), "y_t")), ElementsAre("My_Tool"));
  EXPECT_THAT(names(search_db(db_.get(), "no%++")), ElementsAre("Notepad++"));
  EXPECT_THAT(names(search_db(db_.get(), "EDITOR")), ElementsAre("Notepad++"));
  EXPECT_TRUE(search_db(db_.get(), " pad").results.empty());
}

TEST(RecentList, UnpreparableStatementWarnsAndAnswersNothing) {
  fixtures::TempDir dir;
  sqlite3* raw = nullptr;
  sqlite3_open((dir / "empty.db").string().c_str(), &raw);
  Db db(raw);
  test::LogCapture log;
  EXPECT_TRUE(search_db(db.get(), "  ").results.empty());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message, "Search prepare failed for empty query");
  // Neither statement can be prepared: only the full-text warning.
  EXPECT_TRUE(search_db(db.get(), "x").results.empty());
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(RowMappers, ScoreAndValueRules) {
  fixtures::TempDir dir;
  Db db = open_db_file(dir / "quivo.db");
  const auto map = [&](auto mapper, std::string_view select) {
    Statement row = prepare(db.get(), select);
    EXPECT_TRUE(row) << select;
    EXPECT_EQ(sqlite3_step(row.get()), SQLITE_ROW);
    return mapper(row.get());
  };
  const std::pair<std::string, double> scores[] = {
      {"-3.2", 3.2}, {"0", 1.0}, {"1", 0.5}, {"1.0", 0.5}, {"3", 0.25}};
  for (const auto& [bm25, expected] : scores) {
    auto r = map(map_fts_row, "SELECT 7, 'n', 'p', 't', 'c', " + bm25 + ", 2, 9");
    ASSERT_TRUE(r) << bm25;
    EXPECT_DOUBLE_EQ(r->score, expected) << bm25;
    EXPECT_EQ(*r, (SearchResult{7, "n", "p", "t", "c", r->score, 2, 9}));
  }
  auto like = map(map_like_row, "SELECT 1, 'n', 'p', 't', 'c', 1.0, 0, NULL");
  ASSERT_TRUE(like);
  EXPECT_EQ(like->score, 1.0);
  auto recent = map(map_recent_row, "SELECT 1, 'n', 'p', 't', 'c', 4294967295, NULL");
  ASSERT_TRUE(recent);
  EXPECT_EQ(recent->launched, 4294967295u);
  EXPECT_EQ(recent->score, 0.0);

  const std::string refused[] = {
      "SELECT '1', 'n', 'p', 't', 'c', 1.0, 0, NULL",  // id not an integer
      "SELECT 1, 2, 'p', 't', 'c', 1.0, 0, NULL",      // name not a text
      "SELECT 1, 'n', 'p', 't', 'c', 'x', 0, NULL",    // score not a number
      "SELECT 1, 'n', 'p', 't', 'c', 1.0, -1, NULL",   // launched below 0
      "SELECT 1, 'n', 'p', 't', 'c', 1.0, 4294967296, NULL",
      "SELECT 1, 'n', 'p', 't', 'c', 1.0, 0, 'x'",  // last_used not an integer
      "SELECT 1, 'n', 'p', 't', 'c', 1.0, 0, 1.5",
      "SELECT 1, CAST(x'FF' AS TEXT), 'p', 't', 'c', 1.0, 0, NULL",  // not UTF-8
      "SELECT 1, 'n', 'p', 't', 'c', 1.0, 0",                        // a column missing
  };
  for (const auto& select : refused) EXPECT_FALSE(map(map_fts_row, select)) << select;
}

TEST(SearchResponseJson, CompactWithNullLastUsed) {
  SearchResponse response;
  response.results = {{3, "Code \"x\"", "C:\\a", "t", "program", 2.5, 4, 1700000000},
                      {9, "控制面板", "control", "control.exe", "setting", 1.0, 0, std::nullopt}};
  response.total = 2;
  JsonWriter out;
  write_search_response(out, response);
  EXPECT_EQ(out.text(),
            R"({"results":[{"id":3,"name":"Code \"x\"","path":"C:\\a","target":"t",)"
            R"("category":"program","score":2.5,"launched":4,"last_used":1700000000},)"
            R"({"id":9,"name":"控制面板","path":"control","target":"control.exe",)"
            R"("category":"setting","score":1.0,"launched":0,"last_used":null}],"total":2})");
  JsonWriter empty;
  write_search_response(empty, SearchResponse{});
  EXPECT_EQ(empty.text(), R"({"results":[],"total":0})");
}

TEST(Search, OpensTheDatabaseOfTheHandle) {
  fixtures::TempDir dir;
  AppHandle app;
  app.state = std::make_shared<AppState>();
  app.data_dir = dir / "data";
  {
    Db db = open_db(app);
    insert_item(db.get(), "Terminal");
  }
  EXPECT_THAT(names(search(app, "term")), ElementsAre("Terminal"));
}

}  // namespace
}  // namespace quivo
