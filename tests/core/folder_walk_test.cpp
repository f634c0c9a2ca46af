#include "core/folder_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>

#include "files.hpp"

namespace quivo {
namespace {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::FolderEntry;
using platform::FolderId;
using platform::FolderListing;

// Folders in memory, listed in the order they were built; a path is resolved from a root name
// through folder entries, so several entries (links) may lead to one folder. Counts the listings
// of each folder.
class FakeFolders {
 public:
  FolderId add() {
    const FolderId id{1, next_++};
    folders_[id].id = id;
    return id;
  }
  void file(FolderId in, std::string name, bool executable = false) {
    folders_[in].entries.push_back({std::move(name), EntryKind::kFile, executable, {}});
  }
  void other(FolderId in, std::string name) {
    folders_[in].entries.push_back({std::move(name), EntryKind::kOther, false, {}});
  }
  void link(FolderId in, std::string name, FolderId to) {
    folders_[in].entries.push_back({std::move(name), EntryKind::kFolder, false, to});
  }
  FolderId folder(FolderId in, std::string name) {
    const FolderId id = add();
    link(in, std::move(name), id);
    return id;
  }
  void root(std::string path, FolderId id) { roots_[std::move(path)] = id; }

  std::optional<FolderListing> list(const std::string& path) {
    std::optional<FolderId> at;
    std::size_t pos = 0;
    for (const auto& [root, id] : roots_) {
      if (path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/')) {
        at = id;
        pos = root.size();
      }
    }
    while (at && pos < path.size()) {
      const std::size_t end = std::min(path.find('/', pos + 1), path.size());
      const std::string name = path.substr(pos + 1, end - pos - 1);
      const auto& entries = folders_.at(*at).entries;
      const auto it = std::find_if(entries.begin(), entries.end(), [&](const FolderEntry& e) {
        return e.name == name && e.kind == EntryKind::kFolder;
      });
      at = it == entries.end() ? std::nullopt : std::optional(it->id);
      pos = end;
    }
    if (!at || unreadable_.contains(*at)) return std::nullopt;
    const std::lock_guard lock(mutex_);
    ++listed_[*at];
    return folders_.at(*at);
  }
  void unreadable(FolderId id) { unreadable_.insert(id); }

  ListFolder lister() {
    return [this](const std::string& path) { return list(path); };
  }
  std::size_t most_listings_of_one_folder() const {
    std::size_t most = 0;
    for (const auto& [id, count] : listed_) most = std::max(most, count);
    return most;
  }
  void reset_counts() { listed_.clear(); }

 private:
  std::uint64_t next_ = 1;
  std::map<FolderId, FolderListing> folders_;
  std::map<std::string, FolderId> roots_;
  std::set<FolderId> unreadable_;
  std::mutex mutex_;
  std::map<FolderId, std::size_t> listed_;
};

// With a pool, `read_ahead` 0 keeps the default.
std::vector<IndexRow> walk(const std::vector<std::string>& roots, const ListFolder& list,
                           std::size_t threads, const std::vector<std::string>& blacklist = {},
                           std::size_t read_ahead = 0) {
  std::vector<IndexRow> rows;
  FolderWalkOptions options{list, threads, {}};
  if (read_ahead > 0) options.read_ahead = read_ahead;
  walk_search_folders(roots, blacklist, options, rows);
  return rows;
}

std::vector<std::string> paths(const std::vector<IndexRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.path);
  return out;
}

IndexRow file_row(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return {IndexCategory::kFile, name, path, path, name};
}

// Sequential, and with a pool (also one that may list only a few entries ahead of the walk): the
// same rows in the same order, every folder listed once.
void expect_walk(FakeFolders& fake, const std::vector<std::string>& roots,
                 const std::vector<std::string>& expected,
                 const std::vector<std::string>& blacklist = {}, std::size_t most_listings = 1) {
  const std::pair<std::size_t, std::size_t> pools[] = {{1, 0}, {2, 0}, {8, 0}, {8, 2}};
  for (const auto& [threads, read_ahead] : pools) {
    fake.reset_counts();
    const auto rows = walk(roots, fake.lister(), threads, blacklist, read_ahead);
    EXPECT_EQ(paths(rows), expected) << threads << " threads, read ahead " << read_ahead;
    EXPECT_LE(fake.most_listings_of_one_folder(), most_listings)
        << threads << " threads, read ahead " << read_ahead;
  }
}

TEST(FolderWalk, WhichFilesGiveRows) {
  FakeFolders fake;
  const FolderId r = fake.add();
  fake.root("/r", r);
  fake.file(r, "script", true);     // a file the user may run
  fake.file(r, "notes.txt");        // may not
  fake.file(r, "to-script", true);  // a link to a runnable file lists as one
  fake.other(r, "dangling");        // a dangling link, no extension
  fake.other(r, "dangling.exe");    // the extension rule takes any entry
  fake.file(r, "app.desktop");      // a desktop entry file
  fake.other(r, "gone.desktop");    // no file: no desktop entry
  fake.file(r, ".desktop");         // no name before the suffix
  fake.file(r, "app.Desktop");      // the suffix is case-sensitive
  fake.file(r, "run.Bat");          // the extension rule, any letter case
  fake.file(r, "Setup.EXE", true);  // both rules: one row
  const FolderId sub = fake.folder(r, "sub");
  fake.file(sub, "tool", true);
  fake.file(r, "last.ps1");

  expect_walk(fake, {"/r"},
              {"/r/script", "/r/to-script", "/r/dangling.exe", "/r/app.desktop", "/r/run.Bat",
               "/r/Setup.EXE", "/r/sub/tool", "/r/last.ps1"});
  const auto rows = walk({"/r"}, fake.lister(), 1);
  EXPECT_EQ(rows[3], file_row("/r/app.desktop"));  // a file row like the others
}

TEST(FolderWalk, EachRealFolderOnceTheFirstVisitWins) {
  struct Case {
    const char* what;
    std::function<std::vector<std::string>(FakeFolders&)> build;  // gives the search folders
    std::vector<std::string> expected;
    std::size_t most_listings = 1;  // of one folder
  };
  const std::vector<Case> cases = {
      {"a link back to an ancestor or to itself is not followed",
       [](FakeFolders& f) {
         const FolderId r = f.add();
         f.root("/r", r);
         const FolderId a = f.folder(r, "a");
         f.link(a, "up", r);
         f.link(a, "self", a);
         f.file(a, "one.exe");
         return std::vector<std::string>{"/r"};
       },
       {"/r/a/one.exe"}},
      {"a folder reached by a link first is not walked again under its own name",
       [](FakeFolders& f) {
         const FolderId r = f.add();
         f.root("/r", r);
         const FolderId b = f.add();
         f.link(r, "to-b", b);
         f.link(r, "b", b);
         f.file(b, "two.exe");
         f.file(r, "top.exe");
         return std::vector<std::string>{"/r"};
       },
       {"/r/to-b/two.exe", "/r/top.exe"}},
      {"across search folders: a folder given rows under the first is skipped under the second",
       [](FakeFolders& f) {
         const FolderId r1 = f.add();
         const FolderId r2 = f.add();
         f.root("/r1", r1);
         f.root("/r2", r2);
         f.file(r1, "one.exe");
         const FolderId sub = f.folder(r2, "sub");
         f.file(sub, "s.exe");
         f.link(r1, "to-r2-sub", sub);
         f.file(r2, "two.exe");
         f.file(f.folder(r2, "other"), "three.exe");
         f.file(f.add() /* unreachable */, "never.exe");
         return std::vector<std::string>{"/r1", "/r2", "/r1", "/r2/sub"};
       },
       {"/r1/one.exe", "/r1/to-r2-sub/s.exe", "/r2/two.exe", "/r2/other/three.exe"},
       2},  // a search folder is listed before it is known to be walked already
      {"a folder first reached through a blacklisted path is walked under the next",
       [](FakeFolders& f) {
         const FolderId r = f.add();
         f.root("/r", r);
         const FolderId lib = f.add();
         f.file(lib, "lib.exe");
         f.link(f.folder(r, "node_modules"), "lib", lib);
         f.link(r, "lib", lib);
         return std::vector<std::string>{"/r"};
       },
       {"/r/lib/lib.exe"}},
      {"a sub-folder blacklisted only under the path the pool took is walked",
       [](FakeFolders& f) {
         const FolderId r = f.add();
         f.root("/r", r);
         const FolderId l = f.add();
         f.file(f.folder(l, "b"), "deep.exe");
         f.link(f.folder(r, "x"), "a", l);  // the walk reaches l here first...
         f.link(r, "z", l);                 // ...the pool, listing /r, claims it here
         return std::vector<std::string>{"/r"};
       },
       {"/r/x/a/b/deep.exe"}},
      {"an unreadable folder adds nothing and does not stop the walk",
       [](FakeFolders& f) {
         const FolderId r = f.add();
         f.root("/r", r);
         f.unreadable(f.folder(r, "locked"));
         f.file(r, "after.exe");
         return std::vector<std::string>{"/r", "/missing"};
       },
       {"/r/after.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFolders fake;
    const auto roots = c.build(fake);
    expect_walk(fake, roots, c.expected, {"node_modules", "z/b"}, c.most_listings);
  }
}

TEST(FolderWalk, NamesThatAreNotValidUnicodeAreLeftOutWithEverythingBelowThem) {
  // Linux names are any bytes; a Windows name's unpaired surrogate reaches the walk in its
  // three-byte form (ED A0 80), which is not valid UTF-8 either.
  struct Case {
    const char* what;
    std::function<void(FakeFolders&, FolderId)> build;
    std::vector<std::string> expected;
    std::size_t left_out;
  };
  const std::vector<Case> cases = {
      {"a file whose name has bytes that are not UTF-8",
       [](FakeFolders& f, FolderId r) {
         f.file(r, "bad\xFF\xFEname.sh", true);
         f.file(r, "bad\xFF.exe");
         f.file(r, "good.sh", true);
       },
       {"/r/good.sh"},
       2},
      {"a folder whose name is not UTF-8, with what lies below it",
       [](FakeFolders& f, FolderId r) {
         const FolderId bad = f.folder(r, "dir\xC3");
         f.file(bad, "inside.exe");
         f.file(f.folder(bad, "deeper"), "deep.exe");
         f.file(r, "after.exe");
       },
       {"/r/after.exe"},
       1},
      {"a folder reached by a good name and a bad one is walked under the good one",
       [](FakeFolders& f, FolderId r) {
         const FolderId shared = f.add();
         f.file(shared, "tool.exe");
         f.link(r, "\xE9t\xE9", shared);  // Latin-1 bytes
         f.link(r, "été", shared);
       },
       {"/r/été/tool.exe"},
       1},
      {"unpaired surrogates of Windows names, alone and in a folder's name",
       [](FakeFolders& f, FolderId r) {
         f.file(r, "lone\xED\xA0\x80.exe");
         f.file(r, "low\xED\xB0\x80.bat");
         f.file(f.folder(r, "\xED\xA0\xBD"), "x.exe");
         f.file(r, "\xF0\x9F\x98\x80.exe");  // a pair: a valid character
       },
       {"/r/\xF0\x9F\x98\x80.exe"},
       3},
      {"overlong and out-of-range forms",
       [](FakeFolders& f, FolderId r) {
         f.file(r, "\xC0\xAF.exe");
         f.file(r, "\xF4\x90\x80\x80.exe");
         f.file(r, "工具.exe");
       },
       {"/r/工具.exe"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFolders fake;
    const FolderId r = fake.add();
    fake.root("/r", r);
    c.build(fake, r);
    for (const std::size_t threads : {1, 2, 8}) {
      std::vector<IndexRow> rows;
      const std::size_t left_out =
          walk_search_folders({"/r"}, {}, {fake.lister(), threads, {}}, rows);
      EXPECT_EQ(paths(rows), c.expected) << threads << " threads";
      EXPECT_EQ(left_out, c.left_out) << threads << " threads";
      for (const auto& row : rows) EXPECT_EQ(row.target, row.path);
    }
  }
  // A search folder whose own text is not valid UTF-8 is left out as well.
  FakeFolders fake;
  const FolderId r = fake.add();
  fake.root("/r\xFF", r);
  fake.file(r, "a.exe");
  std::vector<IndexRow> rows;
  EXPECT_EQ(walk_search_folders({"/r\xFF"}, {}, {fake.lister(), 1, {}}, rows), 1u);
  EXPECT_TRUE(rows.empty());
}

// Adding a search folder, or a link, never takes a row away: a sub-folder that a blacklisted
// path (or the depth cap) kept out under the folder's first path is walked when a path that is
// not blacklisted reaches it later, and no folder is read twice for it.
TEST(FolderWalk, WhatTheFirstPathKeptOutIsWalkedUnderALaterOne) {
  struct Case {
    const char* what;
    std::function<std::vector<std::string>(FakeFolders&)> build;  // gives the search folders
    std::vector<std::string> blacklist;
    std::vector<std::string> expected;
    std::size_t most_listings = 1;  // of one folder
  };
  // /real holds top.exe and sub/deep.exe; the search folder /link leads to it as well.
  const auto real_and_link = [](FakeFolders& f) {
    const FolderId real = f.add();
    f.root("/real", real);
    f.root("/link", real);
    f.file(f.folder(real, "sub"), "deep.exe");
    f.file(real, "top.exe");
    return real;
  };
  const std::vector<Case> cases = {
      {"the search folders alone",
       [&](FakeFolders& f) {
         real_and_link(f);
         return std::vector<std::string>{"/real"};
       },
       {"link/sub"},
       {"/real/sub/deep.exe", "/real/top.exe"}},
      {"a link to it as the first search folder, its sub-folder blacklisted there",
       [&](FakeFolders& f) {
         real_and_link(f);
         return std::vector<std::string>{"/link", "/real"};
       },
       {"link/sub"},
       {"/link/top.exe", "/real/sub/deep.exe"},
       2},  // a search folder is listed before it is known to be walked already
      {"the folder kept out lies further down",
       [](FakeFolders& f) {
         const FolderId real = f.add();
         f.root("/real", real);
         f.root("/link", real);
         const FolderId a = f.folder(real, "a");
         f.file(f.folder(a, "sub"), "deep.exe");
         f.file(a, "a.exe");
         return std::vector<std::string>{"/link", "/real"};
       },
       {"link/a/sub"},
       {"/link/a/a.exe", "/real/a/sub/deep.exe"},
       2},
      {"reached again through a link inside a search folder",
       [](FakeFolders& f) {
         const FolderId r = f.add();
         f.root("/r", r);
         const FolderId real = f.add();
         f.link(r, "link", real);
         f.link(r, "real", real);
         f.file(f.folder(real, "sub"), "deep.exe");
         f.file(real, "top.exe");
         return std::vector<std::string>{"/r"};
       },
       {"link/sub"},
       {"/r/link/top.exe", "/r/real/sub/deep.exe"}},
      {"blacklisted under every path: walked under none",
       [&](FakeFolders& f) {
         real_and_link(f);
         return std::vector<std::string>{"/link", "/real"};
       },
       {"sub"},
       {"/link/top.exe"},
       2},
      {"a search folder that the first one reached below the depth cap",
       [](FakeFolders& f) {
         const FolderId r = f.add();
         f.root("/r", r);
         FolderId at = r;
         std::vector<FolderId> chain;
         for (std::size_t i = 0; i < kMaxScanDepth + 3; ++i)
           chain.push_back(at = f.folder(at, "d"));
         f.file(chain[kMaxScanDepth - 1], "last.exe");
         f.file(chain[kMaxScanDepth], "below.exe");
         f.root("/near", chain[kMaxScanDepth - 3]);
         return std::vector<std::string>{"/r", "/near"};
       },
       {},
       {[] {
          std::string deepest = "/r";
          for (std::size_t i = 0; i < kMaxScanDepth; ++i) deepest += "/d";
          return deepest + "/last.exe";
        }(),
        "/near/d/d/d/below.exe"},
       2},
      {"fanning links above a folder blacklisted under every path stay linear",
       [](FakeFolders& f) {
         const FolderId r = f.add();
         f.root("/r", r);
         FolderId at = f.folder(r, "c");
         for (int i = 0; i < 40; ++i) {
           const FolderId next = f.add();
           f.link(at, "a", next);
           f.link(at, "b", next);
           at = next;
         }
         f.file(f.folder(at, "node_modules"), "x.exe");
         f.file(at, "end.exe");
         return std::vector<std::string>{"/r", "/r/c"};
       },
       {"node_modules"},
       {[] {
         std::string path = "/r/c";
         for (int i = 0; i < 40; ++i) path += "/a";
         return path + "/end.exe";
       }()},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFolders fake;
    const auto roots = c.build(fake);
    expect_walk(fake, roots, c.expected, c.blacklist, c.most_listings);
  }

  // The same on disk, with a symbolic link.
  const fixtures::TempDir dir;
  fixtures::write_file(dir / "real/sub/deep.exe", "");
  fixtures::write_file(dir / "real/top.exe", "");
  fs::create_directory_symlink(dir / "real", dir / "link");
  const std::vector<std::string> roots = {(dir / "link").string(), (dir / "real").string()};
  for (const std::size_t threads : {1, 8}) {
    EXPECT_EQ(paths(walk(roots, list_search_folder, threads, {"link/sub"})),
              (std::vector<std::string>{roots[0] + "/top.exe", roots[1] + "/sub/deep.exe"}));
  }
}

TEST(FolderWalk, LinkFanOutIsLinear) {
  // A chain of folders each holding two links to the next: followed blindly, 2^depth visits.
  constexpr int kChain = 40;
  FakeFolders fake;
  const FolderId r = fake.add();
  fake.root("/r", r);
  FolderId at = fake.folder(r, "c0");
  std::vector<std::string> expected;
  std::string path = "/r/c0";
  for (int i = 0; i < kChain; ++i) {
    fake.file(at, "f" + std::to_string(i) + ".exe");
    expected.push_back(path + "/f" + std::to_string(i) + ".exe");
    const FolderId next = fake.add();
    fake.link(at, "a", next);
    fake.link(at, "b", next);
    at = next;
    path += "/a";
  }
  expect_walk(fake, {"/r"}, expected);
}

TEST(FolderWalk, DepthCapHoldsForEveryPath) {
  // The chain is deeper than the cap; a shortcut link reaches its far end early.
  FakeFolders fake;
  const FolderId r = fake.add();
  fake.root("/r", r);
  FolderId at = fake.folder(r, "d");
  std::vector<FolderId> chain = {at};
  for (std::size_t i = 1; i < kMaxScanDepth + 5; ++i) chain.push_back(at = fake.folder(at, "d"));
  fake.file(chain[kMaxScanDepth - 1], "last.exe");
  fake.file(chain[kMaxScanDepth], "too-deep.exe");
  fake.file(chain.back(), "end.exe");
  fake.link(r, "shortcut", chain[kMaxScanDepth + 1]);

  std::string deepest = "/r";
  for (std::size_t i = 0; i < kMaxScanDepth; ++i) deepest += "/d";
  // The chain is walked first; its folders below the cap are left for the shortcut.
  expect_walk(fake, {"/r"}, {deepest + "/last.exe", "/r/shortcut/d/d/d/end.exe"});
}

// A generated tree on disk: folders, files of every kind, links across it, back up it and
// fanning out; one blacklist entry.
void generate(const fs::path& root, std::mt19937& random) {
  std::vector<fs::path> folders = {root};
  const char* const names[] = {"a.exe", "b.txt", "c.BAT", "d.desktop", "e.sh", "f", "g.ps1"};
  for (int i = 0; i < 300; ++i) {
    const fs::path parent = folders[random() % folders.size()];
    const fs::path folder = parent / ((random() % 20 == 0 ? "skip_" : "dir") + std::to_string(i));
    fs::create_directories(folder);
    folders.push_back(folder);
    for (unsigned j = 0; j < random() % 8; ++j) {
      const fs::path file = folder / (std::to_string(j) + names[random() % 7]);
      fixtures::write_file(file, "");
      if (random() % 3 == 0) fs::permissions(file, fs::perms(0755));
    }
  }
  for (int i = 0; i < 40; ++i) {
    const fs::path from = folders[random() % folders.size()];
    const fs::path to = folders[random() % folders.size()];
    fs::create_directory_symlink(to, from / ("link" + std::to_string(i)));
  }
}

TEST(FolderWalk, PoolGivesTheRowsOfTheSequentialWalkOnDisk) {
  const fixtures::TempDir dir;
  std::mt19937 random(20261217);
  generate(dir / "one", random);
  generate(dir / "two", random);
  const std::vector<std::string> roots = {(dir / "one").string(), (dir / "two").string(),
                                          (dir / "one/dir3").string()};
  const std::vector<std::string> blacklist = {"skip_"};

  // The reference asks of every file whether the user may run it; the walk's own listing lets
  // the names decide where they can.
  const ListFolder ask_every_file = [](const std::string& folder) {
    return platform::list_folder(folder);
  };
  const auto sequential = walk(roots, ask_every_file, 1, blacklist);
  EXPECT_GT(sequential.size(), 300u);
  EXPECT_EQ(walk(roots, list_search_folder, 1, blacklist), sequential);
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(walk(roots, list_search_folder, 8, blacklist), sequential);
    EXPECT_EQ(walk(roots, list_search_folder, 8, blacklist, 16), sequential);
  }
  std::vector<IndexRow> scanned;
  scan_dir(roots[0], blacklist, scanned);
  EXPECT_EQ(scanned, walk({roots[0]}, ask_every_file, 1, blacklist));
}

TEST(FolderWalk, OnDiskEveryTargetIsTheFileFound) {
  const fixtures::TempDir dir;
  const fs::path r = dir / "search";
  const auto make = [](const fs::path& file) {
    fixtures::write_file(file, "#!/bin/sh\n");
    fs::permissions(file, fs::perms(0755));
  };
  make(r / "bad\xFF\xFEname.sh");
  make(r / "ok.sh");
  make(r / "sub\xFF" / "inner.exe");
  make(r / "子目录" / "工具.exe");

  std::vector<IndexRow> rows;
  EXPECT_EQ(walk_search_folders({r.string()}, {}, {list_search_folder, 1, {}}, rows), 2u);
  std::vector<std::string> found;
  for (const auto& row : rows) {
    EXPECT_TRUE(fs::is_regular_file(row.target)) << row.target;
    found.push_back(row.name);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"ok.sh", "工具.exe"}));
}

TEST(FolderWalk, FixtureSearchFolderOnDisk) {
  const fixtures::TempDir dir;
  const fs::path r = dir / "search";
  const auto make = [](const fs::path& file, int mode) {
    fixtures::write_file(file, "#!/bin/sh\n");
    fs::permissions(file, fs::perms(mode));
  };
  make(r / "script.sh", 0755);
  make(r / "readme", 0644);
  make(dir / "outside/tool", 0755);
  fs::create_symlink(dir / "outside/tool", r / "to-tool");
  fs::create_symlink(dir / "missing", r / "dangling");
  fs::create_symlink(dir / "missing.exe", r / "dangling.exe");
  make(r / "apps/editor.desktop", 0644);
  make(r / "apps/run.bat", 0644);
  fs::create_directory_symlink(r, r / "apps/loop");  // a cycle
  // The fan-out chain: c0 .. c29 outside, c0 linked in; each holds two links to the next.
  constexpr int kChain = 30;
  for (int i = 0; i < kChain; ++i) {
    const fs::path c = dir / "chain" / ("c" + std::to_string(i));
    make(c / ("f" + std::to_string(i) + ".exe"), 0644);
    if (i + 1 < kChain) {
      fs::create_directory_symlink(dir / "chain" / ("c" + std::to_string(i + 1)), c / "a");
      fs::create_directory_symlink(dir / "chain" / ("c" + std::to_string(i + 1)), c / "b");
    }
  }
  fs::create_directory_symlink(dir / "chain/c0", r / "chain");

  std::vector<IndexRow> rows;
  scan_dir(r.string(), {}, rows);

  std::vector<IndexRow> chain;
  std::vector<IndexRow> rest;
  for (const auto& row : rows) (row.name.starts_with("f") ? chain : rest).push_back(row);
  const auto by_path = [](std::vector<IndexRow> v) {
    std::sort(v.begin(), v.end(),
              [](const IndexRow& a, const IndexRow& b) { return a.path < b.path; });
    return v;
  };
  const std::string s = r.string();
  EXPECT_EQ(
      by_path(rest),
      by_path({file_row(s + "/script.sh"), file_row(s + "/to-tool"), file_row(s + "/dangling.exe"),
               file_row(s + "/apps/editor.desktop"), file_row(s + "/apps/run.bat")}));
  // Each chain folder once, under whichever of its two links the system lists first.
  ASSERT_EQ(chain.size(), static_cast<std::size_t>(kChain));
  std::set<std::string> seen;
  for (const auto& row : chain) {
    const std::string depth = row.name.substr(1, row.name.size() - 5);  // f<depth>.exe
    EXPECT_TRUE(seen.insert(row.name).second) << row.name;
    ASSERT_TRUE(row.path.starts_with(s + "/chain/")) << row.path;
    EXPECT_TRUE(std::regex_match(row.path.substr(s.size()),
                                 std::regex("/chain(/[ab]){" + depth + "}/f" + depth + "\\.exe")))
        << row.path;
  }
}

}  // namespace
}  // namespace quivo
