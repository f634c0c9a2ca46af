/*
 * Exercises replacing a file by way of a temporary file and a rename, and clearing away
 * temporaries that were left behind. The tests work in real folders and compare the complete list
 * of names afterwards, so a stray file fails them just as wrong content does. Where the moment
 * between write and rename matters, a test passes its own rename function, which receives both
 * paths and returns 0 or an errno value.
 */
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files.hpp"

namespace quivo::platform {
namespace {

using fixtures::file_names;
using Names = std::vector<std::string>;

TEST(ReplaceFile, ReplacesTheContentAndLeavesNoTemporaryFile) {
  fixtures::TempDir dir;
  const auto file = dir / "data.json";
  // The old text is longer than the new one, so overwriting in place without truncating would
  // leave a visible tail.
  fixtures::write_file(file, "old content that is longer");
  ASSERT_TRUE(replace_file(file, "new").ok());
  EXPECT_EQ(fixtures::read_file(file), "new");
  ASSERT_TRUE(replace_file(dir / "fresh.json", "made").ok());
  EXPECT_EQ(fixtures::read_file(dir / "fresh.json"), "made");
  EXPECT_EQ(file_names(dir.path()), (Names{"data.json", "fresh.json"}));
}

TEST(ReplaceFile, AFailedWriteKeepsTheOldFileAndRemovesTheTemporaryOne) {
  fixtures::TempDir dir;
  const auto file = dir / "data.json";
  fixtures::write_file(file, "old");
  {
    // The limit makes the write itself fail with EFBIG, before any rename. The block ends its
    // lifetime ahead of the later checks.
    const fixtures::FileSizeLimit full_disk(4);
    const auto status = replace_file(file, "new and longer");
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.reason(), "File too large");
    // The full error names the temporary file, while reason() carries the system's text alone.
    EXPECT_NE(status.error().find("data.json.tmp"), std::string::npos) << status.error();
  }
  EXPECT_EQ(fixtures::read_file(file), "old");
  EXPECT_EQ(file_names(dir.path()), (Names{"data.json"}));

  // Missing parent folders are not created on the way; the call fails with the text of ENOENT.
  const auto missing = replace_file(dir / "no-such-folder/x.json", "new");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.reason(), "No such file or directory");
}

TEST(ReplaceFile, AFailedRenameKeepsTheOldFileAndRemovesTheTemporaryOne) {
  fixtures::TempDir dir;
  const auto target = dir / "config.json";
  fixtures::write_file(target, "old");
  // This rename does nothing and returns EACCES, so the failure comes when the temporary file is
  // already written. The returned code supplies the reason; errno is not set here.
  const auto failed = replace_file(target, "new", [](const auto&, const auto&) { return EACCES; });
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.reason(), "Permission denied");
  EXPECT_EQ(fixtures::read_file(target), "old");
  EXPECT_EQ(file_names(dir.path()), (Names{"config.json"}));
}

TEST(ReplaceFile, EveryWriterHasATemporaryFileOfItsOwnBesideTheTarget) {
  fixtures::TempDir dir;
  const auto target = dir / "phrases.json";
  std::set<std::filesystem::path> temporaries;
  // Performs the real rename after noting the source path. The set drops duplicates, so a size of
  // 3 after three calls proves three distinct names.
  const RenameFn record = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
    temporaries.insert(from);
    EXPECT_EQ(from.parent_path(), dir.path());
    EXPECT_TRUE(from.filename().string().starts_with("phrases.json.tmp")) << from;
    EXPECT_EQ(to, target);
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(replace_file(target, "x", record).ok());
  EXPECT_EQ(temporaries.size(), 3u);

  // Writers on many threads at once: every replacement succeeds, the file holds one whole
  // content, and no temporary file is left.
  std::vector<std::thread> writers;
  // One counter for each thread: no two writers touch the same element, and the counters are read
  // after the joins, so no lock is needed.
  std::vector<int> failures(16, 0);
  for (int w = 0; w < 16; ++w) {
    writers.emplace_back([&, w] {
      // Writer w repeats one letter 1000 + w times: writer 0 gives 1000 times 'a', writer 15 gives
      // 1015 times 'p'. Bytes mixed from two writers would show up as a second letter.
      const std::string content(1000 + w, static_cast<char>('a' + w));
      for (int i = 0; i < 20; ++i) failures[w] += replace_file(target, content).ok() ? 0 : 1;
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures, std::vector<int>(16, 0));
  const std::string final_content = fixtures::read_file(target);
  ASSERT_FALSE(final_content.empty());
  // Which writer comes last is left open, so the expected text is built from the first letter and
  // length actually found.
  EXPECT_EQ(final_content, std::string(final_content.size(), final_content[0]));
  EXPECT_EQ(file_names(dir.path()), (Names{"phrases.json"}));
}

TEST(ReplaceFile, ALinkIsWrittenThroughToItsTarget) {
  fixtures::TempDir dir;
  fixtures::write_file(dir / "dotfiles/app/config.json", "old");
  std::filesystem::create_directories(dir / "conf");
  struct Case {
    const char* link;
    std::filesystem::path points_to;
    std::filesystem::path target;
  };
  // The order matters: chain.json leads through the absolute.json link that the first case makes.
  // The relative links count from the conf folder that holds them, and dangling.json names a file
  // that its own write brings into being.
  const Case cases[] = {
      {"absolute.json", dir / "dotfiles/app/config.json", dir / "dotfiles/app/config.json"},
      {"relative.json", "../dotfiles/app/config.json", dir / "dotfiles/app/config.json"},
      {"chain.json", "absolute.json", dir / "dotfiles/app/config.json"},
      {"dangling.json", "../dotfiles/app/new.json", dir / "dotfiles/app/new.json"},
  };
  for (const auto& c : cases) {
    const auto link = dir / "conf" / c.link;
    std::filesystem::create_symlink(c.points_to, link);
    std::filesystem::path renamed_from;
    const RenameFn record = [&](const std::filesystem::path& from,
                                const std::filesystem::path& to) {
      renamed_from = from;
      // For dangling.json the target does not exist until the rename is done, so the path is
      // resolved with weakly_canonical, which accepts missing trailing parts.
      EXPECT_TRUE(std::filesystem::weakly_canonical(to) == c.target) << c.link << ": " << to;
      return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    };
    const std::string content = std::string("via ") + c.link;
    ASSERT_TRUE(replace_file(link, content, record).ok()) << c.link;
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.link;
    EXPECT_EQ(fixtures::read_file(link), content) << c.link;
    EXPECT_EQ(fixtures::read_file(c.target), content) << c.link;
    // The temporary file was made in the target's folder, so the rename is atomic there.
    EXPECT_TRUE(std::filesystem::equivalent(renamed_from.parent_path(), c.target.parent_path()))
        << c.link << ": " << renamed_from;
  }
  EXPECT_EQ(file_names(dir / "dotfiles/app"), (Names{"config.json", "new.json"}));

  // Two links that point at each other never reach a file; the call must end with the text of
  // ELOOP.
  std::filesystem::create_symlink("loop-b", dir / "loop-a");
  std::filesystem::create_symlink("loop-a", dir / "loop-b");
  const auto loop = replace_file(dir / "loop-a", "x");
  EXPECT_FALSE(loop.ok());
  EXPECT_EQ(loop.reason(), "Too many levels of symbolic links");
}

// The rename puts a new file in the old one's place, so the mode survives only if it is carried
// over to the temporary file.
TEST(ReplaceFile, TheReplacedFileKeepsItsPermissions) {
  fixtures::TempDir dir;
  const auto file = dir / "shared.json";
  fixtures::write_file(file, "old");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(replace_file(file, "new").ok());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(RemoveStaleTemporaries, RemovesOnlyLeftOversOfThatFileThatNoWriterHolds) {
  fixtures::TempDir dir;
  const auto file = dir / "phrases.json";
  fixtures::write_file(file, "[]");
  fixtures::write_file(dir / "elsewhere/victim", "kept");
  // Both names end in six letters or digits after "phrases.json.tmp.", and both are plain files
  // nobody has locked, so they are the ones to go.
  const Names stale = {"phrases.json.tmp.AbC123", "phrases.json.tmp.zzzzzz"};
  for (const auto& name : stale) fixtures::write_file(dir / name, std::string(4096, 'x'));
  Names kept = {
      "config.json.tmp.AbC123",    // another file's temporary
      "phrases.json.tmp",          // not a name replace_file gives
      "phrases.json.tmp.AbC12",    //
      "phrases.json.tmp.AbC1234",  //
      "phrases.json.tmp.AbC-12",   //
      "xphrases.json.tmp.AbC123",  //
      "phrases.json.tmp.Live00",   // a live writer's: it holds the lock on it
      "phrases.json.tmp.Link00",   // a symbolic link, to a file that must stay
      "phrases.json.tmp.Dir000",   // a folder
      "phrases.json.tmp.Fifo00",   // a FIFO (never opened: opening one could block)
  };
  // The first seven names become plain files; the last three are made below as a link, a folder
  // and a FIFO. A new plain name must go before those three and raise this bound.
  for (std::size_t i = 0; i < 7; ++i) fixtures::write_file(dir / kept[i], "kept");
  // A flock belongs to the open file description, so it also holds off a second open within this
  // same process. The descriptor must stay open until the clean-up has returned.
  const int live = ::open((dir / "phrases.json.tmp.Live00").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  std::filesystem::create_symlink(dir / "elsewhere/victim", dir / "phrases.json.tmp.Link00");
  std::filesystem::create_directory(dir / "phrases.json.tmp.Dir000");
  ASSERT_EQ(::mkfifo((dir / "phrases.json.tmp.Fifo00").c_str(), 0600), 0);
  if (::geteuid() == 0) {  // only root can give a file away
    // The name fits the pattern, but the file belongs to another user and must stay.
    kept.push_back("phrases.json.tmp.Other0");
    fixtures::write_file(dir / kept.back(), "kept");
    ASSERT_EQ(::chown((dir / kept.back()).c_str(), 65534, 65534), 0);
  }

  remove_stale_temporaries(file);
  ::close(live);

  kept.insert(kept.end(), {"elsewhere", "phrases.json"});
  // The lists are compared position by position, so the expected names are put in the sorted order
  // of the listing.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(file_names(dir.path()), kept);
  EXPECT_EQ(fixtures::read_file(dir / "elsewhere/victim"), "kept");
  EXPECT_EQ(fixtures::read_file(file), "[]");
}

TEST(RemoveStaleTemporaries, LooksBesideTheTargetOfALink) {
  fixtures::TempDir dir;
  fixtures::write_file(dir / "dotfiles/phrases.json", "[]");
  fixtures::write_file(dir / "dotfiles/phrases.json.tmp.Q1w2E3", "left");
  // This name fits the pattern too, but it lies beside the link and not beside the file the link
  // leads to, so it stays.
  fixtures::write_file(dir / "data/phrases.json.tmp.Q1w2E3", "not the target's");
  std::filesystem::create_symlink("../dotfiles/phrases.json", dir / "data/phrases.json");
  remove_stale_temporaries(dir / "data/phrases.json");
  EXPECT_EQ(file_names(dir / "dotfiles"), (Names{"phrases.json"}));
  EXPECT_EQ(file_names(dir / "data"), (Names{"phrases.json", "phrases.json.tmp.Q1w2E3"}));
}

TEST(RemoveStaleTemporaries, NeverTakesTheTemporaryOfAWriterStillAtWork) {
  // A cleaner that runs while a writer is between its write and its rename (a save that could not
  // take the file's lock, or a second link to the same file) leaves that writer's file alone.
  fixtures::TempDir dir;
  const auto target = dir / "config.json";
  // Runs the clean-up when the temporary file is written but not yet renamed. If it were removed
  // here, the rename would fail and the new content would be lost.
  const RenameFn clean_first = [&](const std::filesystem::path& from,
                                   const std::filesystem::path& to) {
    remove_stale_temporaries(target);
    EXPECT_TRUE(std::filesystem::exists(from)) << from;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  ASSERT_TRUE(replace_file(target, "new", clean_first).ok());
  EXPECT_EQ(fixtures::read_file(target), "new");
  EXPECT_EQ(file_names(dir.path()), (Names{"config.json"}));
}

}  // namespace
}  // namespace quivo::platform
