// Listing a folder for the index builder's walk, with FindFirstFileExW.
#include "platform/folder_listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/folder_walk.hpp"
#include "files.hpp"
#include "platform/path_text.hpp"
#include "platform/utf8.hpp"
#include "platform/win32/wide.hpp"

namespace quivo::platform {
namespace {

TEST(ListFolder, EntriesWithTheirKindsAndFolderIds) {
  fixtures::TempDir dir;
  fixtures::write_file(dir.path() / L"工具.exe", "MZ");
  fixtures::write_file(dir.path() / L"子目录" / L"a.bat", "");
  std::filesystem::create_directory(dir.path() / L"空");

  const auto listing = list_folder(path_to_text(dir.path()));
  ASSERT_TRUE(listing.has_value());
  auto entries = listing->entries;
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "子目录");
  EXPECT_EQ(entries[0].kind, EntryKind::kFolder);
  EXPECT_EQ(entries[1].name, "工具.exe");
  EXPECT_EQ(entries[1].kind, EntryKind::kFile);
  EXPECT_FALSE(entries[1].executable);  // the extension decides on Windows, not the listing
  EXPECT_EQ(entries[2].name, "空");
  EXPECT_EQ(entries[2].kind, EntryKind::kFolder);

  // A folder's id in its parent's listing is the id of its own listing, and differs from others.
  const auto sub = list_folder(path_to_text(dir.path() / L"子目录"));
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(sub->id, entries[0].id);
  EXPECT_NE(entries[0].id, entries[2].id);
  EXPECT_NE(listing->id, entries[0].id);
  ASSERT_EQ(sub->entries.size(), 1u);
  EXPECT_EQ(sub->entries[0].name, "a.bat");

  // The same folder reached through another spelling has the same id.
  const auto again = list_folder(path_to_text(dir.path() / L"子目录" / L".." / L"子目录") + "\\");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->id, sub->id);
}

TEST(ListFolder, WhatIsNoReadableFolderGivesNothing) {
  fixtures::TempDir dir;
  fixtures::write_file(dir.path() / L"file.txt", "");
  EXPECT_FALSE(list_folder(path_to_text(dir.path() / L"missing")).has_value());
  EXPECT_FALSE(list_folder(path_to_text(dir.path() / L"file.txt")).has_value());
  const auto empty = list_folder(path_to_text(dir.path()) + "\\");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->entries.size(), 1u);
}

// A name with an unpaired surrogate, which NTFS allows, reaches the walk in a form that is not
// valid UTF-8, and the walk leaves it out (a folder with all below it): as UTF-8 text it would
// name another file.
const std::wstring lone_high = std::wstring(L"bad") + static_cast<wchar_t>(0xD800) + L"name.exe";

TEST(ListFolder, ANameWithAnUnpairedSurrogateIsNoRow) {
  const std::wstring lone_low = std::wstring(L"x") + static_cast<wchar_t>(0xDC00) + L".bat";
  const std::wstring folder = std::wstring(L"dir") + static_cast<wchar_t>(0xDBFF);
  const std::wstring pair =
      std::wstring(L"ok") + static_cast<wchar_t>(0xD83D) + static_cast<wchar_t>(0xDE00) + L".exe";
  for (const auto& name : {lone_high, lone_low, folder}) {
    EXPECT_FALSE(is_valid_utf8(win32::from_wide(name)));
  }
  EXPECT_TRUE(is_valid_utf8(win32::from_wide(pair)));

  // The names as the listing gives them.
  const auto listed = [&](const std::string& path) -> std::optional<FolderListing> {
    FolderListing listing;
    if (path == "C:\\r") {
      listing.id = {1, 1};
      listing.entries = {{win32::from_wide(lone_high), EntryKind::kFile, false, {}},
                         {win32::from_wide(lone_low), EntryKind::kFile, false, {}},
                         {win32::from_wide(folder), EntryKind::kFolder, false, {1, 2}},
                         {win32::from_wide(pair), EntryKind::kFile, false, {}}};
      return listing;
    }
    if (path.starts_with("C:\\r\\dir")) {
      listing.id = {1, 2};
      listing.entries = {{"inside.exe", EntryKind::kFile, false, {}}};
      return listing;
    }
    return std::nullopt;
  };
  std::vector<IndexRow> rows;
  EXPECT_EQ(walk_search_folders({"C:\\r"}, {}, {listed, 1, {}}, rows), 3u);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, win32::from_wide(pair));
}

// The same on disk, where the system takes such a name (Wine does not).
TEST(ListFolder, ANameWithAnUnpairedSurrogateOnDiskIsNoRow) {
  fixtures::TempDir dir;
  fixtures::write_file(dir.path() / L"good.exe", "MZ");
  const win32::Handle file(::CreateFileW((dir.path() / lone_high).c_str(), GENERIC_WRITE, 0,
                                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) GTEST_SKIP() << "this system does not take such a name on disk";
  std::vector<IndexRow> rows;
  EXPECT_EQ(walk_search_folders({path_to_text(dir.path())}, {}, {list_search_folder, 1, {}}, rows),
            1u);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "good.exe");
}

}  // namespace
}  // namespace quivo::platform
