/*
 * Tests the table of Brotli-compressed page files in two ways. The EmbeddedPage tests compare the
 * table built into the program with the build directory on disk, byte for byte, and recompute the
 * script hash from the unpacked script. The FrontendAssets tests use a small table packed at run
 * time, which can hold what a real build would not: broken streams, duplicate paths and an empty
 * file. In both, lookups go by exact path with a leading slash, and a failed lookup or unpacking
 * gives an empty result.
 */
#include "app/frontend_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "test_support.hpp"

namespace quivo::app {
namespace {

namespace fs = std::filesystem;
using testing::pack;
using testing::read_file;
using testing::sha256_source;
using testing::text_of;

const fs::path kDist = QUIVO_UI_DIST_DIR;

// Walks the build directory recursively and returns its regular files in the form the table uses:
// relative to the root, with a slash in front. Directories are skipped, as the table lists files
// only.
std::set<std::string> dist_paths() {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (entry.is_regular_file())
      paths.insert("/" + entry.path().lexically_relative(kDist).string());
  }
  return paths;
}

TEST(EmbeddedPage, EveryFileOfTheBuildUnpacksToItsExactBytes) {
  const FrontendAssets assets = FrontendAssets::embedded();
  const std::set<std::string> expected = dist_paths();
  // Without this, an empty build directory and an empty table would compare equal and the test
  // would pass without checking a file.
  ASSERT_FALSE(expected.empty());
  std::set<std::string> listed;
  std::size_t stored = 0, unpacked = 0;
  for (const StoredFile& file : assets.entries()) {
    listed.emplace(file.path);
    const auto bytes = assets.get(file.path);
    ASSERT_TRUE(bytes) << file.path;
    // The leading slash is cut off first, because joining a path with an absolute one drops the
    // left side and would lose kDist.
    EXPECT_EQ(*bytes, read_file(kDist / std::string(file.path.substr(1)))) << file.path;
    stored += file.brotli.size();
    unpacked += bytes->size();
  }
  // Comparing whole sets catches both a build file missing from the table and a table entry with
  // no file behind it.
  EXPECT_EQ(listed, expected);
  // Holds for the sums only; a single tiny file may grow when compressed.
  EXPECT_LT(stored, unpacked);
  ::testing::Test::RecordProperty("stored_bytes", std::to_string(stored));
  ::testing::Test::RecordProperty("unpacked_bytes", std::to_string(unpacked));
}

TEST(EmbeddedPage, HasThePageOneScriptAndOneStyleSheet) {
  const FrontendAssets assets = FrontendAssets::embedded();
  int scripts = 0, styles = 0;
  for (const StoredFile& file : assets.entries()) {
    if (file.path.starts_with("/assets/") && file.path.ends_with(".js")) ++scripts;
    if (file.path.starts_with("/assets/") && file.path.ends_with(".css")) ++styles;
  }
  EXPECT_TRUE(assets.get("/index.html"));
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(styles, 1);
}

TEST(EmbeddedPage, PathsWithoutTheLeadingSlashFindNothing) {
  const FrontendAssets assets = FrontendAssets::embedded();
  // Near misses of a path that does exist. They show that lookup adds no slash or extension,
  // ignores no letter case, and neither trims nor merges slashes.
  for (const char* path :
       {"index.html", "", "/", "/index", "/INDEX.HTML", "/index.html/", "//index.html"}) {
    EXPECT_FALSE(assets.get(path)) << path;
  }
}

TEST(EmbeddedPage, ScriptHashIsTheSha256OfTheUnpackedBundle) {
  const FrontendAssets assets = FrontendAssets::embedded();
  std::vector<std::string> expected;
  for (const StoredFile& file : assets.entries()) {
    if (file.path.ends_with(".js")) expected.push_back(sha256_source(*assets.get(file.path)));
  }
  ASSERT_EQ(expected.size(), 1u);
  // The opening quote and "sha256-" take 8 characters, the Base64 of 32 bytes takes 44 and the
  // closing quote 1, which makes 53.
  EXPECT_EQ(expected[0].size(), 53u);

  const auto hashes = assets.script_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0], expected[0]);
  // A path that is no page still gets the global hashes.
  EXPECT_EQ(assets.script_hashes("/nowhere.html").size(), 1u);
}

// A hand-made table: streams built here, including damaged ones.
struct HandMadeTable {
  std::vector<std::uint8_t> page = pack("<p>page</p>");
  std::vector<std::uint8_t> other = pack("other");
  std::vector<std::uint8_t> empty = pack("");
  std::vector<std::uint8_t> garbage{0xff, 0x00, 0x13, 0x37, 0x42};
  // The valid page stream without its last two bytes, so decoding runs out of input before the
  // stream ends.
  std::vector<std::uint8_t> truncated;
  // The valid page stream followed by one zero byte: it decodes completely but leaves input over,
  // which must count as damage too.
  std::vector<std::uint8_t> trailing;
  std::vector<std::uint8_t> large;
  std::string large_text;
  std::vector<StoredFile> files;
  std::vector<std::string_view> global{"'sha256-global'"};
  std::vector<std::string_view> page_hashes{"'sha256-inline'"};
  std::vector<PageScriptHashes> pages;

  HandMadeTable() {
    truncated.assign(page.begin(), page.end() - 2);
    trailing = page;
    trailing.push_back(0);
    // The numbers repeat after 1000 steps (0, 919, 838, ...), since 7919 and 1000 share no factor.
    // Each round holds every number from 0 to 999 once, 3890 characters with the commas, so 20
    // rounds give 77800 characters that compress very well. The largest product, 19999 * 7919,
    // still fits in an int.
    for (int i = 0; i < 20000; ++i) large_text += std::to_string(i * 7919 % 1000) + ",";
    large = pack(large_text);
    // The rows are out of order on purpose, and "/a.txt" appears twice with different contents, so
    // the tests can see the sorting and which duplicate is kept.
    files = {{"/z.html", page},         {"/a.txt", other},       {"/garbage", garbage},
             {"/truncated", truncated}, {"/trailing", trailing}, {"/large", large},
             {"/a.txt", page},          {"/empty", empty}};
    pages = {{"/z.html", page_hashes}};
  }
  AssetTable table() const { return {files, global, pages}; }
};

TEST(FrontendAssets, DamagedStreamsGiveNothing) {
  HandMadeTable t;
  const FrontendAssets assets(t.table());
  // The intact page still unpacks although damaged rows share its table.
  EXPECT_EQ(text_of(*assets.get("/z.html")), "<p>page</p>");
  for (const char* path : {"/garbage", "/truncated", "/trailing"}) {
    EXPECT_FALSE(assets.get(path)) << path;
  }
}

TEST(FrontendAssets, UnpacksEmptyFilesAndFilesMuchLargerThanTheirStream) {
  HandMadeTable t;
  const FrontendAssets assets(t.table());
  const auto empty = assets.get("/empty");
  // An empty file is a present result with no bytes, which callers can tell apart from a missing
  // one.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // Checks the test data itself: the text must be over eight times its stream, so that an output
  // buffer sized from the stream alone would not do.
  ASSERT_GT(t.large_text.size(), 8 * t.large.size());
  EXPECT_EQ(text_of(*assets.get("/large")), t.large_text);
}

TEST(FrontendAssets, ListsEntriesByPathKeepingTheFirstOfDuplicates) {
  HandMadeTable t;
  const FrontendAssets assets(t.table());
  std::vector<std::string_view> paths;
  for (const StoredFile& f : assets.entries()) paths.push_back(f.path);
  // Eight rows give seven paths, in ascending order.
  EXPECT_EQ(paths, (std::vector<std::string_view>{"/a.txt", "/empty", "/garbage", "/large",
                                                  "/trailing", "/truncated", "/z.html"}));
  EXPECT_EQ(text_of(*assets.get("/a.txt")), "other");
}

TEST(FrontendAssets, ScriptHashesAreTheGlobalOnesThenThePagesOwn) {
  HandMadeTable t;
  const FrontendAssets assets(t.table());
  EXPECT_EQ(assets.script_hashes("/z.html"),
            (std::vector<std::string_view>{"'sha256-global'", "'sha256-inline'"}));
  // This path has no hashes of its own, so only the global list comes back.
  EXPECT_EQ(assets.script_hashes("/a.txt"), (std::vector<std::string_view>{"'sha256-global'"}));
}

}  // namespace
}  // namespace quivo::app
