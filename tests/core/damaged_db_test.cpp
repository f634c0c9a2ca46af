// A damaged quivo.db (not a database, or malformed) is kept aside under a name of its own and the
// index starts afresh, whoever finds the damage first: a search, a build, or several at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <regex>
#include <thread>

#include "core/db.hpp"
#include "core/index.hpp"
#include "core/search.hpp"
#include "core_fixture.hpp"
#include "platform/path_text.hpp"
#include "support/db_rows.hpp"

namespace quivo {
namespace {

using test::column_texts;

// The fixed seed makes calls with the same size return the same bytes, so a test can call this
// again to get the content it expects in a copy.
std::string random_bytes(std::size_t size) {
  std::mt19937 generator(19);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

// A sound index of 300 entries, as file content.
std::string sound_index(const fixtures::TempDir& scratch) {
  const auto file = scratch / "sound.db";
  // One scratch folder serves several damages in turn. A sound.db left from the last one would
  // already hold 300 entries, and the inserts would add to them.
  std::filesystem::remove(file);
  {
    // The inner scope ends the connection before the file is read, so the bytes are those of a
    // closed database.
    Db db = open_db_file(file);
    test::exec(db.get(), "BEGIN");
    for (int i = 0; i < 300; ++i) {
      // The padding makes each name at least 73 bytes long, about 22 KB for 300 entries, so the
      // items table spreads over several 4096-byte pages.
      test::insert_item(db.get(), "Tool number " + std::to_string(i) + std::string(60, 'x'));
    }
    test::exec(db.get(), "COMMIT");
  }
  return fixtures::read_file(file);
}

// The sound index with one page (numbered from 1) overwritten with bytes that no page may hold.
std::string with_page_damaged(const fixtures::TempDir& scratch, const char* table) {
  std::string bytes = sound_index(scratch);
  int page = 0;
  {
    Db db = open_db_file(scratch / "sound.db");
    // SQLite is asked for the root page because its number depends on the schema. If the table
    // does not exist, at(0) throws, so no other page is damaged by mistake.
    page = std::stoi(column_texts(db.get(), std::string("SELECT rootpage FROM sqlite_schema "
                                                        "WHERE name = '") +
                                                table + "'")
                         .at(0));
  }
  constexpr std::size_t kPageSize = 4096;
  // Pages count from 1, so page 3 takes up bytes 8192 to 12287. The length stays the same, and
  // sound.db itself is untouched because the change is made in the string.
  bytes.replace((page - 1) * kPageSize, kPageSize, std::string(kPageSize, '\xa5'));
  return bytes;
}

// One way to damage the file. The content is made on call because it may need a scratch folder to
// build a sound index in first.
struct Damage {
  std::string name;
  std::function<std::string(const fixtures::TempDir&)> bytes;
  std::string reason;  // SQLite's message, as the warning names it
};

// The cases differ in where SQLite stumbles. Cutting at 3000 bytes keeps the header but not the
// whole first page, so the file still looks like a database and counts as malformed. fts_config
// belongs to the full-text index, and damage there surfaces as a failing virtual table
// constructor.
std::vector<Damage> damages() {
  return {
      {"random bytes", [](const fixtures::TempDir&) { return random_bytes(5000); },
       "file is not a database"},
      {"truncated", [](const fixtures::TempDir& s) { return sound_index(s).substr(0, 3000); },
       "database disk image is malformed"},
      {"items page damaged",
       [](const fixtures::TempDir& s) { return with_page_damaged(s, "items"); },
       "database disk image is malformed"},
      {"full-text page damaged",
       [](const fixtures::TempDir& s) { return with_page_damaged(s, "fts_config"); },
       "vtable constructor failed: fts"},
  };
}

class DamagedIndexTest : public testing::Test {
 protected:
  DamagedIndexTest() {
    // Counts the requests and builds nothing, so after a search the fresh index stays empty.
    t_.app.rebuild_index = [this](const AppHandle&) { ++builds_asked_; };
  }

  std::filesystem::path data() const { return *t_.app.data_dir; }
  std::filesystem::path file() const { return data() / "quivo.db"; }

  // The names of the copies of damaged files (with the companions copied along, when asked),
  // sorted.
  std::vector<std::string> copies(bool with_companions = true) const {
    std::vector<std::string> out;
    for (const auto& name : fixtures::file_names(data())) {
      if (!name.starts_with("quivo.db.corrupt-")) continue;
      if (!with_companions && (name.ends_with("-journal") || name.ends_with("-wal"))) continue;
      out.push_back(name);
    }
    return out;
  }

  // quivo.db is a sound index: its schema is whole and a statement over every table runs.
  std::vector<std::string> sound_items() {
    Db db = open_db_file(file());
    // A sound file gives the single row "ok"; problems would come back as other rows and show up
    // in the failure text.
    EXPECT_EQ(column_texts(db.get(), "PRAGMA quick_check"), std::vector<std::string>{"ok"});
    return column_texts(db.get(), "SELECT name FROM items ORDER BY id");
  }

  // Kept apart from the data folder, which some tests wipe between cases.
  fixtures::TempDir scratch_;
  test::TestApp t_;
  // Atomic because searches on several threads may ask for a build at the same time.
  std::atomic<int> builds_asked_ = 0;
};

TEST_F(DamagedIndexTest, KeptAsideWithAWarningAndAFreshIndexAnswers) {
  const std::regex copy_name(R"(quivo\.db\.corrupt-\d{8}T\d{6}Z)");
  struct Use {
    std::string name;
    std::function<void(const AppHandle&)> run;
    int builds_asked;              // through app.rebuild_index
    std::size_t items_afterwards;  // in the fresh index
  };
  // Two searches run but one request is expected: once the damage is dealt with, the other search
  // finds a sound, empty index.
  const Use uses[] = {
      {"search",
       [](const AppHandle& app) {
         EXPECT_TRUE(search(app, "tool").results.empty());
         EXPECT_TRUE(search(app, "").results.empty());
       },
       1, 0},
      // The build fills the fresh index itself.
      {"build", [](const AppHandle& app) { build_item_index(app, {}, {}); }, 0, 25},
  };
  for (const Damage& damage : damages()) {
    for (const Use& use : uses) {
      SCOPED_TRACE(damage.name + ", found by " + use.name);
      // Clears the copies of the previous case; otherwise the count of one below would fail and
      // the new copy could get a numbered name.
      std::filesystem::remove_all(data());
      const std::string original = damage.bytes(scratch_);
      fixtures::write_file(file(), original);
      builds_asked_ = 0;
      test::LogCapture log;

      use.run(t_.app);

      const auto kept = copies();
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_TRUE(std::regex_match(kept[0], copy_name)) << kept[0];
      EXPECT_EQ(fixtures::read_file(data() / kept[0]), original);
      // Comparing the whole list also proves that the warning is given once.
      EXPECT_EQ(test::messages(log, "WARN", "quivo_lib::db"),
                std::vector<std::string>{"Index file damaged (" + damage.reason + "), kept as " +
                                         platform::path_to_text(data() / kept[0]) +
                                         "; a fresh index is built"});
      EXPECT_EQ(builds_asked_, use.builds_asked);
      EXPECT_EQ(sound_items().size(), use.items_afterwards);
    }
  }
}

TEST_F(DamagedIndexTest, AnEmptyFileIsAnEmptyDatabaseAndStays) {
  fixtures::write_file(file(), "");
  test::LogCapture log;
  // SQLite takes a file of zero bytes for a new database, so nothing is set aside and no build is
  // asked for.
  EXPECT_TRUE(search(t_.app, "tool").results.empty());
  EXPECT_TRUE(copies().empty());
  EXPECT_TRUE(test::messages(log, "WARN", "quivo_lib::db").empty());
  EXPECT_EQ(builds_asked_, 0);
  EXPECT_TRUE(sound_items().empty());
}

TEST_F(DamagedIndexTest, ManyFindingTheDamageAtOnceDealWithItOnce) {
  for (const Damage& damage : damages()) {
    SCOPED_TRACE(damage.name);
    std::filesystem::remove_all(data());
    const std::string original = damage.bytes(scratch_);
    fixtures::write_file(file(), original);
    builds_asked_ = 0;
    test::LogCapture log;

    std::vector<std::thread> users;
    std::atomic<int> answered = 0;
    for (int i = 0; i < 8; ++i) {
      // Thread 0 builds, threads 1, 3, 5 and 7 search for "tool", and 2, 4 and 6 search with empty
      // text.
      users.emplace_back([&, i] {
        if (i == 0) {
          build_item_index(t_.app, {}, {});
        } else {
          search(t_.app, i % 2 ? "tool" : "");
        }
        ++answered;
      });
    }
    for (auto& user : users) user.join();

    EXPECT_EQ(answered, 8);
    const auto kept = copies(false);
    ASSERT_EQ(kept.size(), 1u) << testing::PrintToString(kept);
    EXPECT_EQ(fixtures::read_file(data() / kept[0]), original);
    EXPECT_EQ(test::messages(log, "WARN", "quivo_lib::db").size(), 1u);
    // Depends on who is first: a search that finds the damage asks for one build, while the build
    // that finds it asks for none.
    EXPECT_LE(builds_asked_, 1);
    EXPECT_EQ(sound_items().size(), 25u);  // the build went into the fresh file
  }
}

TEST_F(DamagedIndexTest, AFileDealtWithSinceTheDamageWasSeenIsLeftAlone) {
  fixtures::write_file(file(), with_page_damaged(scratch_, "items"));
  const auto find_damage = [&] {
    // Opening works because the schema can still be read; the damage shows when the items are
    // counted. The connection is returned open, since replace_damaged_db takes it over.
    Db db = open_db_file(file());
    EXPECT_NE(sqlite3_exec(db.get(), "SELECT count(*) FROM items", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_TRUE(is_damaged_file_code(sqlite3_extended_errcode(db.get())));
    return db;
  };
  // Both connections see the damage before either acts, which replays a race between two finders
  // without threads.
  Db first = find_damage();
  Db second = find_damage();
  test::LogCapture log;
  // The second finder deals with it first, and a build fills the fresh index.
  {
    Db fresh = replace_damaged_db(std::move(second), file(), "database disk image is malformed");
    test::insert_item(fresh.get(), "Built since");
  }
  // This connection still stems from the damaged file, but the path now leads to a sound one.
  // Replacing that would lose the row "Built since" and leave a second copy.
  Db db = replace_damaged_db(std::move(first), file(), "database disk image is malformed");
  EXPECT_EQ(column_texts(db.get(), "SELECT name FROM items"),
            std::vector<std::string>{"Built since"});
  EXPECT_EQ(copies().size(), 1u);
  EXPECT_EQ(test::messages(log, "WARN", "quivo_lib::db").size(), 1u);
}

// The name of a copy made at `at`, as the program makes it.
std::string copy_name_at(std::chrono::system_clock::time_point at, int generation) {
  using namespace std::chrono;
  const auto second = floor<seconds>(at);
  const auto day = floor<days>(second);
  const year_month_day date{day};
  // What remains after the whole days is the time since midnight: 3661 seconds become 01:01:01 and
  // print as T010101Z.
  const hh_mm_ss time{second - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return damaged_copy_name("quivo.db", text, generation).string();
}

TEST_F(DamagedIndexTest, AnOlderCopyIsNeverReplaced) {
  // Earlier copies under the names of this second and of the next minute.
  constexpr int kSeconds = 60;
  // Generation 1 has no number in its name. Taking 60 consecutive seconds means that the plain
  // name is already in use whichever of them the search runs in.
  const auto now = std::chrono::system_clock::now();
  std::vector<std::string> older;
  for (int s = 0; s < kSeconds; ++s) {
    older.push_back(copy_name_at(now + std::chrono::seconds(s), 1));
    fixtures::write_file(data() / older.back(), "older " + std::to_string(s));
  }
  fixtures::write_file(file(), random_bytes(5000));
  search(t_.app, "tool");

  const auto kept = copies();
  ASSERT_EQ(kept.size(), kSeconds + 1u);
  for (int s = 0; s < kSeconds; ++s) {
    EXPECT_EQ(fixtures::read_file(data() / older[s]), "older " + std::to_string(s));
  }
  const auto added = std::find_if(kept.begin(), kept.end(), [&](const std::string& name) {
    return std::find(older.begin(), older.end(), name) == older.end();
  });
  ASSERT_NE(added, kept.end());
  // With the plain name taken, the copy gets generation 2, which shows as "-2" after the time.
  EXPECT_TRUE(added->ends_with("Z-2")) << *added;
  EXPECT_EQ(fixtures::read_file(data() / *added), random_bytes(5000));
}

TEST_F(DamagedIndexTest, TheCopyTakesTheJournalAlong) {
  // The length is given because the text starts with a zero byte; without it the string would end
  // there and be empty.
  const std::string journal("\0 rollback journal", 18);  // not hot: SQLite leaves it alone
  fixtures::write_file(file(), with_page_damaged(scratch_, "items"));
  fixtures::write_file(data() / "quivo.db-journal", journal);
  search(t_.app, "tool");
  const auto kept = copies();
  ASSERT_EQ(kept.size(), 2u);
  // In sorted order the shorter name comes first, so the database copy is at 0 and its journal at
  // 1.
  EXPECT_EQ(kept[1], kept[0] + "-journal");
  EXPECT_EQ(fixtures::read_file(data() / kept[1]), journal);
  EXPECT_TRUE(sound_items().empty());
}

TEST(DamagedFileCodes, NotADatabaseAndMalformedOnly) {
  EXPECT_TRUE(is_damaged_file_code(SQLITE_NOTADB));
  EXPECT_TRUE(is_damaged_file_code(SQLITE_CORRUPT));
  // Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
  // 0xff is 11, SQLITE_CORRUPT.
  EXPECT_TRUE(is_damaged_file_code(SQLITE_CORRUPT_VTAB));
  EXPECT_TRUE(is_damaged_file_code(SQLITE_CORRUPT_INDEX));
  // These tell of locks, space, access or a stopped statement, not of bad content; counting one as
  // damage would set a sound index aside.
  for (int code : {SQLITE_OK, SQLITE_ERROR, SQLITE_BUSY, SQLITE_LOCKED, SQLITE_READONLY,
                   SQLITE_IOERR, SQLITE_CANTOPEN, SQLITE_FULL, SQLITE_INTERRUPT}) {
    EXPECT_FALSE(is_damaged_file_code(code)) << code;
  }
}

}  // namespace
}  // namespace quivo
