/*
 * Checks the phrase list from its text form up to the stored file. The first tests feed text to
 * the reader and compare the writers' output byte for byte; the fixture tests then add, remove,
 * load and expand phrases in a temporary data folder and look at the file itself, its neighbours
 * and the captured warnings. Loading treats an unreadable file as empty, while a change must first
 * put such a file aside or fail, so that no stored text is lost. Several tests write the file
 * directly between two calls and rely on the next call reading it again.
 */
#include "core/phrase.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <limits>

#include "core/fatal_error.hpp"
#include "core/launch.hpp"
#include "core_fixture.hpp"

namespace quivo {
namespace {

using namespace std::string_literals;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(ReadPhrases, ReadingRules) {
  struct Case {
    std::string text;
    // nullopt means the reader must refuse the whole text; an empty vector is a valid list without
    // phrases.
    std::optional<std::vector<Phrase>> phrases;
  };
  const Phrase mail{3, "mail", "a@b.c", "note", 1700000000};
  const Phrase no_id{std::nullopt, "x", "y", "", 0};
  // An entry is an object or an array of exactly five values in the order id, abbr, expansion,
  // description, created_at. In an object the id may be missing or null, but the other four keys
  // are required and a known key may not occur twice. Numbers must be written as plain integers:
  // 1e3 is refused although its value is whole, and 9223372036854775808 is refused because it is
  // one above the 64-bit maximum.
  const Case cases[] = {
      {"[]", std::vector<Phrase>{}},
      {" \t\r\n[]\n ", std::vector<Phrase>{}},
      {R"([{"id":3,"abbr":"mail","expansion":"a@b.c","description":"note","created_at":1700000000}])",
       std::vector<Phrase>{mail}},
      // key order is free, further keys are skipped (also duplicates inside them)
      {R"([{"created_at":1700000000,"description":"note","extra":{"k":1,"k":2},"expansion":"a@b.c","abbr":"mail","id":3}])",
       std::vector<Phrase>{mail}},
      {R"([{"abbr":"x","expansion":"y","description":"","created_at":0}])",
       std::vector<Phrase>{no_id}},
      {R"([{"id":null,"abbr":"x","expansion":"y","description":"","created_at":0}])",
       std::vector<Phrase>{no_id}},
      {R"([[3,"mail","a@b.c","note",1700000000],[null,"x","y","",0]])",
       std::vector<Phrase>{mail, no_id}},
      {R"([{"id":-9223372036854775808,"abbr":"","expansion":"","description":"","created_at":9223372036854775807}])",
       std::vector<Phrase>{{std::numeric_limits<std::int64_t>::min(), "", "", "", kMax}}},
      // invalid: the whole list is lost
      {"\xEF\xBB\xBF[]", std::nullopt},
      {"", std::nullopt},
      {"{}", std::nullopt},
      {"[] x", std::nullopt},
      // a NUL byte is not the end of the text: what follows it would be lost at the next save
      {"[]\0[[1,\"kept\",\"y\",\"\",0]]"s, std::nullopt},
      {"[]\0"s, std::nullopt},
      {"\0[]"s, std::nullopt},
      {R"([{"id":1,"abbr":"x","expansion":"y","description":"","created_at":0}])"
       "\0"s,
       std::nullopt},
      {"[[1,\"x\0\",\"y\",\"\",0]]"s, std::nullopt},
      {R"([{"abbr":"x","expansion":"y","description":"","created_at":1.5}])", std::nullopt},
      {R"([{"abbr":"x","expansion":"y","description":"","created_at":1e3}])", std::nullopt},
      {R"([{"abbr":"x","expansion":"y","created_at":0}])", std::nullopt},
      {R"([{"abbr":"x","expansion":"y","description":null,"created_at":0}])", std::nullopt},
      {R"([{"abbr":1,"expansion":"y","description":"","created_at":0}])", std::nullopt},
      {R"([{"abbr":"x","expansion":"y","description":"","created_at":"0"}])", std::nullopt},
      {R"([{"id":"3","abbr":"x","expansion":"y","description":"","created_at":0}])", std::nullopt},
      {R"([{"id":9223372036854775808,"abbr":"x","expansion":"y","description":"","created_at":0}])",
       std::nullopt},
      {R"([{"abbr":"x","abbr":"z","expansion":"y","description":"","created_at":0}])",
       std::nullopt},
      {R"([[null,"x","y","",0,1]])", std::nullopt},
      {R"([[null,"x","y",""]])", std::nullopt},
      {R"([{"abbr":"ok","expansion":"y","description":"","created_at":0},5])", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = read_phrases(c.text);
    EXPECT_EQ(read.ok(), c.phrases.has_value()) << c.text;
    // A wrong ok() was already reported above without stopping the test, so the value is compared
    // only when there is one on both sides.
    if (c.phrases && read) {
      EXPECT_EQ(*read, *c.phrases) << c.text;
    }
    if (!c.phrases) {
      EXPECT_FALSE(read.error().empty()) << c.text;
    }
  }
}

TEST(WritePhrases, LayoutByteForByte) {
  EXPECT_EQ(write_phrases_pretty({}), "[]");
  // The first phrase carries a line break, quotes, a tab and a backslash, which must come out
  // escaped, and Chinese text, which must stay as it is. The second has no id and must be written
  // with an explicit null.
  const std::vector<Phrase> phrases = {{1, "sig", "Best regards,\n\"Q\"\t\\", "签名", 1700000000},
                                       {std::nullopt, "", "", "", 0}};
  EXPECT_EQ(write_phrases_pretty(phrases),
            "[\n"
            "  {\n"
            "    \"id\": 1,\n"
            "    \"abbr\": \"sig\",\n"
            "    \"expansion\": \"Best regards,\\n\\\"Q\\\"\\t\\\\\",\n"
            "    \"description\": \"签名\",\n"
            "    \"created_at\": 1700000000\n"
            "  },\n"
            "  {\n"
            "    \"id\": null,\n"
            "    \"abbr\": \"\",\n"
            "    \"expansion\": \"\",\n"
            "    \"description\": \"\",\n"
            "    \"created_at\": 0\n"
            "  }\n"
            "]");
  // The compact form has the same keys in the same order and the same escapes, only without the
  // white space.
  EXPECT_EQ(
      write_phrase_list(phrases),
      "[{\"id\":1,\"abbr\":\"sig\",\"expansion\":\"Best regards,\\n\\\"Q\\\"\\t\\\\\","
      "\"description\":\"签名\",\"created_at\":1700000000},"
      "{\"id\":null,\"abbr\":\"\",\"expansion\":\"\",\"description\":\"\",\"created_at\":0}]");
  EXPECT_EQ(write_phrase_list({}), "[]");
  // What the writer escapes the reader must restore, and a null id must come back as nullopt.
  const auto read = read_phrases(write_phrases_pretty(phrases));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, phrases);
}

// Gives each test an app with its own data folder and a log capture. The phrases file does not
// exist at the start; a test creates it by adding a phrase or by writing it directly.
class PhraseStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return t_.dir / "data/phrases.json"; }
  // Adds a phrase that is expected to succeed. A failure is recorded but does not end the test:
  // the caller then gets a default Phrase and its own checks go on. Tests that expect an error
  // call add_phrase themselves.
  Phrase added(std::string abbr, std::string expansion = "text", std::string description = "") {
    auto result = add_phrase(t_.app, std::move(abbr), std::move(expansion), std::move(description));
    EXPECT_TRUE(result.ok()) << result.error();
    return result ? *result : Phrase{};
  }
  test::TestApp t_;
  test::LogCapture log_;
};

TEST_F(PhraseStoreTest, WithoutAFileTheListIsEmptyAndNothingIsCreated) {
  EXPECT_TRUE(load_phrases(t_.app).empty());
  EXPECT_EQ(expand_phrase(t_.app, "mail"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(PhraseStoreTest, AddGivesIdsAfterTheLargestAndKeepsTheOrder) {
  // Taken before the add, so the phrase's creation time may equal it but not lie before it.
  const auto before = now_unix_secs();
  const Phrase first = added("mail", "a@b.c", "");
  EXPECT_EQ(first.id, 1);
  EXPECT_GE(first.created_at, before);
  EXPECT_EQ(first.description, "");
  // Replaces the file behind the store's back. The largest id is 7, so the next one is 8; the
  // entry without an id and the one with -3 do not affect that.
  fixtures::write_file(file(),
                       R"([{"id":7,"abbr":"a","expansion":"","description":"","created_at":1},
                              {"abbr":"b","expansion":"","description":"","created_at":2},
                              {"id":-3,"abbr":"c","expansion":"","description":"","created_at":3}])");
  EXPECT_EQ(added("d").id, 8);
  const auto list = load_phrases(t_.app);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1].id, std::nullopt);  // written back with id null
  EXPECT_EQ(list[3].abbr, "d");
  EXPECT_NE(fixtures::read_file(file()).find("\"id\": null"), std::string::npos);
  // The lock file stays after a change; no temporary or backup file does.
  EXPECT_EQ(fixtures::file_names(t_.dir / "data"),
            (std::vector<std::string>{"phrases.json", "phrases.json.lock"}));
}

TEST_F(PhraseStoreTest, TheTopIdLeavesTheSmallestFreeOne) {
  // One more than this id would overflow a 64-bit integer. The search for a free id then starts
  // low: 1 is taken by the second phrase, so the new one gets 2.
  fixtures::write_file(file(), "[[9223372036854775807,\"a\",\"\",\"\",0],[1,\"b\",\"\",\"\",0]]");
  EXPECT_EQ(added("c").id, 2);
}

TEST_F(PhraseStoreTest, ADuplicateAbbreviationIsWarnedAndStoredAfterTheFirst) {
  added("mail", "first");
  added("other");
  added("mail", "second");
  // Only the third add warns. The duplicate is a warning and not an error: the phrase is stored
  // all the same, and expanding finds the earlier one.
  EXPECT_EQ(test::messages(log_, "WARN", "quivo_lib::phrase"),
            (std::vector<std::string>{"Duplicate abbr: mail"}));
  EXPECT_EQ(load_phrases(t_.app).size(), 3u);
  EXPECT_EQ(expand_phrase(t_.app, "mail")->expansion, "first");
}

TEST_F(PhraseStoreTest, ExpandComparesExactly) {
  added("mail");
  added("");
  // No folding of case, no trimming and no prefix match: each of these differs from the stored
  // text by one character.
  for (const char* other : {"Mail", " mail", "mail ", "mai"}) {
    EXPECT_EQ(expand_phrase(t_.app, other), std::nullopt) << other;
  }
  EXPECT_EQ(expand_phrase(t_.app, "mail")->abbr, "mail");
  EXPECT_EQ(expand_phrase(t_.app, "")->id, 2);
}

TEST_F(PhraseStoreTest, RemoveTakesEveryPhraseWithTheIdAndRewritesTheFile) {
  EXPECT_TRUE(remove_phrase(t_.app, 5).ok());  // a missing file is created empty
  EXPECT_EQ(fixtures::read_file(file()), "[]");
  // Two entries share id 2 and both must go. The entry with a null id matches no number and stays,
  // as does id 3, in their former order.
  fixtures::write_file(file(),
                       R"([[2,"a","","",0],[null,"b","","",0],[2,"c","","",0],[3,"d","","",0]])");
  EXPECT_TRUE(remove_phrase(t_.app, 2).ok());
  const auto list = load_phrases(t_.app);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].abbr, "b");
  EXPECT_EQ(list[1].abbr, "d");
  // The file is already in the writer's own layout here, so removing an id that does not exist
  // must leave the same bytes.
  const std::string kept = fixtures::read_file(file());
  EXPECT_TRUE(remove_phrase(t_.app, 99).ok());
  EXPECT_EQ(fixtures::read_file(file()), kept);
}

TEST_F(PhraseStoreTest, AnUnreadableFileIsReadAsEmptyAndMovedAsideBeforeAWrite) {
  // The leading byte order mark alone makes the text unreadable to the parser, so the whole list
  // counts as lost to it.
  const std::string broken = "\xEF\xBB\xBF[{\"abbr\":\"kept\"}]";
  fixtures::write_file(file(), broken);
  EXPECT_TRUE(load_phrases(t_.app).empty());
  EXPECT_EQ(expand_phrase(t_.app, "kept"), std::nullopt);
  EXPECT_EQ(fixtures::read_file(file()), broken);  // reading changes nothing

  // The broken text contributes no phrases, so numbering starts again at 1. Its bytes must be in
  // the backup before the new list takes its place.
  EXPECT_EQ(added("new").id, 1);
  EXPECT_EQ(fixtures::read_file(t_.dir / "data" / "phrases.json.bak"), broken);
  EXPECT_EQ(load_phrases(t_.app).size(), 1u);
  EXPECT_EQ(test::messages(log_, "WARN", "quivo_lib::phrase"),
            (std::vector<std::string>{"Unreadable phrases file moved to " +
                                      (t_.dir / "data" / "phrases.json.bak").string()}));

  // A second unreadable file gets a backup of its own: the first one is never overwritten.
  const std::string not_utf8 =
      "[{\"abbr\":\"x\",\"expansion\":\"\xFF\",\"description\":\"\",\"created_at\":0}]";
  // This time the list fails on a byte that is not UTF-8, and the change is a removal: both kinds
  // of change must make the backup. As .bak is taken, the name becomes .bak.2.
  fixtures::write_file(file(), not_utf8);
  EXPECT_TRUE(remove_phrase(t_.app, 1).ok());
  EXPECT_EQ(fixtures::read_file(file()), "[]");
  EXPECT_EQ(fixtures::read_file(t_.dir / "data/phrases.json.bak"), broken);
  EXPECT_EQ(fixtures::read_file(t_.dir / "data/phrases.json.bak.2"), not_utf8);
  EXPECT_EQ(test::messages(log_, "WARN", "quivo_lib::phrase").back(),
            "Unreadable phrases file moved to " + (t_.dir / "data/phrases.json.bak.2").string());
}

TEST_F(PhraseStoreTest, TextAfterANulByteIsKeptAsideNotOverwritten) {
  // The s suffix keeps the NUL byte and what follows it in the string; without it the text would
  // end at the valid-looking "[]" and the test would check nothing.
  const std::string hidden =
      "[]\0[{\"id\":7,\"abbr\":\"kept\",\"expansion\":\"y\",\"description\":\"\","
      "\"created_at\":0}]"s;
  fixtures::write_file(file(), hidden);
  EXPECT_TRUE(load_phrases(t_.app).empty());
  EXPECT_EQ(added("new").id, 1);
  EXPECT_EQ(fixtures::read_file(t_.dir / "data/phrases.json.bak"), hidden);
  ASSERT_EQ(load_phrases(t_.app).size(), 1u);
}

// Unlike text that does not parse, a file that cannot be read at all has unknown content. A change
// must then fail with the system's reason and leave it in place, while loading still answers with
// an empty list.
TEST_F(PhraseStoreTest, AFileThatCannotBeReadIsAnErrorAndIsNeitherMovedNorReplaced) {
  struct Case {
    const char* name;
    std::function<void()> plant;  // puts something at the file's place that cannot be read
    std::string reason;
  };
  std::vector<Case> cases = {
      {"a folder", [&] { fixtures::write_file(file() / "inside.txt", "kept"); }, "Is a directory"},
  };
  if (::geteuid() != 0) {  // permissions do not stop root
    cases.push_back({"no permission",
                     [&] {
                       fixtures::write_file(file(), "[]");
                       std::filesystem::permissions(file(), std::filesystem::perms::none);
                     },
                     "Permission denied"});
  }
  for (const auto& c : cases) {
    c.plant();
    const std::string error = "短语未能保存: 无法读取 phrases.json (" + c.reason + ")";
    const auto result = add_phrase(t_.app, "a", "", "");
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), error) << c.name;
    EXPECT_EQ(remove_phrase(t_.app, 1).error(), error) << c.name;
    EXPECT_TRUE(load_phrases(t_.app).empty()) << c.name;
    EXPECT_EQ(fixtures::file_names(t_.dir / "data"),
              (std::vector<std::string>{"phrases.json", "phrases.json.lock"}))
        << c.name;
    // A warning here would mean the file had been moved aside as if its text were broken.
    EXPECT_TRUE(test::messages(log_, "WARN", "quivo_lib::phrase").empty()) << c.name;
    std::filesystem::permissions(file(), std::filesystem::perms::owner_all);
    // Clears the place for the next case. The lock file remains, and the names expected above
    // include it in each round.
    std::filesystem::remove_all(file());
  }
}

TEST_F(PhraseStoreTest, AChangeRemovesTheTemporariesOfKilledSaves) {
  added("a");
  const auto data = t_.dir / "data";
  // The contents are valid phrase lists, so a leftover that was taken for the real file would show
  // up as the phrase "lost".
  for (const char* name : {"phrases.json.tmp.k1LLed", "phrases.json.tmp.000009"}) {
    fixtures::write_file(data / name, write_phrases_pretty({{9, "lost", "", "", 0}}));
  }
  // These must survive the clean-up: another file's temporary, a user's file, and a link that has
  // a matching name but is not a regular file. The link's target must not be touched either.
  fixtures::write_file(data / "config.json.tmp.k1LLed", "another file's");
  fixtures::write_file(data / "mine.txt", "a user's");
  std::filesystem::create_symlink("mine.txt", data / "phrases.json.tmp.L1nked");
  // Id 99 is not in the list, yet the call still counts as a change and clears the leftovers.
  EXPECT_TRUE(remove_phrase(t_.app, 99).ok());
  EXPECT_EQ(fixtures::file_names(data),
            (std::vector<std::string>{"config.json.tmp.k1LLed", "mine.txt", "phrases.json",
                                      "phrases.json.lock", "phrases.json.tmp.L1nked"}));
  EXPECT_EQ(fixtures::read_file(data / "mine.txt"), "a user's");
}

TEST_F(PhraseStoreTest, AFailedWriteIsAnErrorAndKeepsTheFile) {
  added("a");
  const std::string before = fixtures::read_file(file());
  {
    // The limit lives in a block of its own, so its lifetime is over before the checks below. Even
    // the removal, which would shrink the list to "[]", has to fail under it.
    const fixtures::FileSizeLimit full_disk(1);
    const auto result = add_phrase(t_.app, "b", "", "");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "短语未能保存: File too large");
    const auto removed = remove_phrase(t_.app, 1);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "短语未能保存: File too large");
  }
  // The old bytes must be intact and the failed attempts must leave no temporary file behind.
  EXPECT_EQ(fixtures::read_file(file()), before);
  EXPECT_EQ(fixtures::file_names(t_.dir / "data"),
            (std::vector<std::string>{"phrases.json", "phrases.json.lock"}));
}

TEST_F(PhraseStoreTest, ALinkedFileStaysALink) {
  const auto kept = t_.dir / "dotfiles/phrases.json";
  fixtures::write_file(kept, "[]");
  // Nothing has created the data folder yet in this test, and the link needs a parent to stand in.
  std::filesystem::create_directories(file().parent_path());
  std::filesystem::create_symlink(kept, file());
  added("a");
  // A save that simply renamed its new file over this path would turn the link into a plain file
  // and leave the linked list without the new phrase.
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(read_phrases(fixtures::read_file(kept))->size(), 1u);
  // The folder the link leads to gets no lock file and keeps no temporary one.
  EXPECT_EQ(fixtures::file_names(t_.dir / "dotfiles"), (std::vector<std::string>{"phrases.json"}));
}

TEST_F(PhraseStoreTest, WithoutADataFolderTheCommandsAreFatal) {
  // With no folder to work in, both reading and adding throw; add_phrase does not report this
  // through its result as it does a failed write.
  t_.app.data_dir.reset();
  EXPECT_THROW(load_phrases(t_.app), FatalError);
  EXPECT_THROW(add_phrase(t_.app, "a", "", ""), FatalError);
}

}  // namespace
}  // namespace quivo
