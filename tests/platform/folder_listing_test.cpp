/*
 * Checks list_folder on real folders built for each test: the kind, execute flag and id of
 * entries, the filter on names, the order of the listing and the paths that give none. Expected
 * ids come from a separate stat of the same path. Where order does not matter, entries are
 * gathered in a map by name; the order test compares plain sequences with what the standard
 * library's iterator reads.
 */
#include "platform/folder_listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "files.hpp"

namespace quivo::platform {
namespace {

namespace fs = std::filesystem;

// stat follows links, so a link to a folder and the folder itself give the same pair of device and
// inode. A failed stat marks the test as failed but does not stop it.
FolderId id_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The mode is set after writing, so the umask has no say in it. The content is the same script
// header for every file, which leaves the mode as the only difference.
void write_with_mode(const fs::path& file, fs::perms mode) {
  fixtures::write_file(file, "#!/bin/sh\n");
  fs::permissions(file, mode);
}

TEST(ListFolder, TellsKindExecutableAndIdFollowingLinks) {
  const fixtures::TempDir dir;
  const fs::path f = dir / "folder";
  // The modes give the same answer to the owner and to root (who may run a file with any
  // execute bit).
  write_with_mode(f / "script.sh", fs::perms(0755));
  write_with_mode(f / "owner-only", fs::perms(0700));
  write_with_mode(f / "notes.txt", fs::perms(0644));
  write_with_mode(f / "sub/inner.txt", fs::perms(0644));
  fs::create_directory_symlink(f / "sub", f / "to-sub");
  // A link back to the listed folder has to come out as a folder carrying that folder's own id.
  fs::create_directory_symlink(f, f / "to-self");
  fs::create_symlink(f / "script.sh", f / "to-script");
  // A relative target is resolved from the folder that holds the link, not from the working
  // directory.
  fs::create_symlink("notes.txt", f / "to-notes");
  fs::create_symlink(f / "missing", f / "dangling");
  ASSERT_EQ(::mkfifo((f / "pipe").c_str(), 0644), 0);

  const auto listing = list_folder(f.string());
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->id, id_of(f));

  struct Expected {
    EntryKind kind;
    bool executable;
    FolderId id;
  };
  // Links are expected to show what they lead to: "to-script" is an executable file, while
  // "dangling" leads nowhere and is kOther, like the pipe. An empty id marks a row whose id is not
  // compared below.
  const std::map<std::string, Expected> expected = {
      {"script.sh", {EntryKind::kFile, true, {}}},
      {"owner-only", {EntryKind::kFile, true, {}}},
      {"notes.txt", {EntryKind::kFile, false, {}}},
      {"sub", {EntryKind::kFolder, false, id_of(f / "sub")}},
      {"to-sub", {EntryKind::kFolder, false, id_of(f / "sub")}},
      {"to-self", {EntryKind::kFolder, false, id_of(f)}},
      {"to-script", {EntryKind::kFile, true, {}}},
      {"to-notes", {EntryKind::kFile, false, {}}},
      {"dangling", {EntryKind::kOther, false, {}}},
      {"pipe", {EntryKind::kOther, false, {}}},
  };
  std::map<std::string, Expected> got;
  for (const auto& e : listing->entries) {
    // emplace refuses a name that is already present, so this also catches an entry listed twice.
    EXPECT_TRUE(got.emplace(e.name, Expected{e.kind, e.executable, e.id}).second) << e.name;
  }
  ASSERT_EQ(got.size(), expected.size());  // no "." or ".."
  for (const auto& [name, want] : expected) {
    ASSERT_TRUE(got.contains(name)) << name;
    const Expected& have = got.at(name);
    EXPECT_EQ(have.kind, want.kind) << name;
    EXPECT_EQ(have.executable, want.executable) << name;
    if (want.kind == EntryKind::kFolder) {
      EXPECT_EQ(have.id, want.id) << name;
    }
  }
}

// The predicate picks names that decide by themselves, here those ending in ".run". They are
// listed with executable false even at mode 0755, and they pass the runnable-only filter whatever
// their mode. Other names are judged by mode: with the filter on, "quiet.run" (0644) stays and
// "notes.txt" (0644) goes.
TEST(ListFolder, NamesThatDecideAreNotAskedWhetherTheyRun) {
  const fixtures::TempDir dir;
  const fs::path f = dir / "folder";
  struct Case {
    const char* name;
    int mode;
    bool executable;       // as listed when names ending in ".run" decide
    bool runnable_listed;  // listed when only runnable files are asked for
  };
  const Case cases[] = {
      {"tool.run", 0755, false, true},  // the name decides: not asked
      {"tool", 0755, true, true},       // asked
      {"notes.txt", 0644, false, false},
      {"quiet.run", 0644, false, true},    // the name decides whatever the mode
      {"to-tool.run", 0755, false, true},  // a link to a runnable file, named to decide
      {"to-tool", 0755, true, true},
      {"to-notes", 0644, false, false},  // a link to a file nobody may run
  };
  for (const auto& c : cases) {
    // Links are made below; the mode in their rows describes the target and is not applied.
    if (std::string_view(c.name).starts_with("to-")) continue;
    write_with_mode(f / c.name, fs::perms(c.mode));
  }
  fs::create_symlink("tool", f / "to-tool.run");
  fs::create_symlink("tool", f / "to-tool");
  fs::create_symlink("notes.txt", f / "to-notes");
  fs::create_directory(f / "sub");
  fs::create_symlink("missing", f / "dangling");

  for (const bool runnable_only : {false, true}) {
    const auto listing = list_folder(
        f.string(), [](std::string_view name) { return name.ends_with(".run"); }, runnable_only);
    ASSERT_TRUE(listing.has_value());
    std::map<std::string, FolderEntry> got;
    for (const auto& e : listing->entries) got[e.name] = e;
    // Folders and entries of other kinds are listed either way.
    EXPECT_EQ(got["sub"].kind, EntryKind::kFolder);
    EXPECT_EQ(got["dangling"].kind, EntryKind::kOther);
    for (const auto& c : cases) {
      const bool listed = !runnable_only || c.runnable_listed;
      // Checked before got[c.name] is used, since operator[] would add a missing name and hide its
      // absence.
      ASSERT_EQ(got.contains(c.name), listed) << c.name << " runnable only: " << runnable_only;
      if (!listed) continue;
      EXPECT_EQ(got[c.name].kind, EntryKind::kFile) << c.name;
      EXPECT_EQ(got[c.name].executable, c.executable) << c.name;
    }
  }
}

TEST(ListFolder, EveryEntryInTheSystemsOrderNamesAsBytes) {
  const fixtures::TempDir dir;
  // The byte 0xFF never occurs in UTF-8, so this name survives only if names are passed on as raw
  // bytes.
  fixtures::write_file(dir / "bad\xFFname", "");
  // More entries than one block of directory reads holds.
  for (int i = 0; i < 1500; ++i) {
    fixtures::write_file(dir / ("a-rather-long-file-name-to-fill-blocks-" + std::to_string(i)), "");
  }
  const auto listing = list_folder(dir.path().string());
  ASSERT_TRUE(listing.has_value());
  std::vector<std::string> names;
  for (const auto& e : listing->entries) names.push_back(e.name);
  std::vector<std::string> system;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    system.push_back(e.path().filename().string());
  }
  // The 1500 numbered files and the one with the odd byte.
  EXPECT_EQ(names.size(), 1501u);
  // Vectors compare element by element, so the order counts as well: a listing that sorted its
  // entries would fail unless the system happened to return them sorted.
  EXPECT_EQ(names, system);
}

TEST(ListFolder, NothingForWhatIsNoReadableFolder) {
  const fixtures::TempDir dir;
  fixtures::write_file(dir / "file", "");
  fs::create_symlink(dir / "missing", dir / "dangling");
  // A missing path, a plain file, a link that leads nowhere and the empty path: each gives
  // nullopt, which a caller can tell from an empty folder.
  for (const fs::path& p : {dir / "missing", dir / "file", dir / "dangling", fs::path()}) {
    EXPECT_FALSE(list_folder(p.string()).has_value()) << p;
  }
  // A link to a folder lists the folder.
  fs::create_directory_symlink(dir.path(), dir / "link");
  const auto via_link = list_folder((dir / "link").string());
  ASSERT_TRUE(via_link.has_value());
  EXPECT_EQ(via_link->id, id_of(dir.path()));
}

}  // namespace
}  // namespace quivo::platform
