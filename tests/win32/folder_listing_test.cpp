// Listing a folder for the index builder's walk, with FindFirstFileExW.
#include "platform/folder_listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "files.hpp"
#include "platform/path_text.hpp"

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

}  // namespace
}  // namespace quivo::platform
