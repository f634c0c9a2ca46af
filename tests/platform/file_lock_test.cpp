/*
 * Exercises FileLock in real temporary folders: which file it creates, how long it holds, whom it
 * keeps out and what it refuses to open. The tests take locks through acquire, whose result
 * carries either a lock or an error text, and release them by letting the owning object go.
 * Exclusion is tried against a thread of this process and against a child process; both have to
 * stay blocked until the holder is reset.
 */
#include "platform/file_lock.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files.hpp"

namespace quivo::platform {
namespace {

using namespace std::chrono_literals;

TEST(FileLock, TakesTheLockOnACompanionFileThatStays) {
  fixtures::TempDir dir;
  const auto file = dir / "phrases.json";
  {
    auto lock = FileLock::acquire(file);
    ASSERT_TRUE(lock.ok()) << lock.error();
    EXPECT_TRUE(std::filesystem::exists(dir / "phrases.json.lock"));
    FileLock moved = std::move(*lock);  // the lock moves with the object
  }
  // The moved-to lock and the emptied result are both destroyed by now, so releasing gives up the
  // lock without deleting its file.
  EXPECT_TRUE(std::filesystem::exists(dir / "phrases.json.lock"));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(FileLock::acquire(file).ok());  // released when dropped

  const auto refused = FileLock::acquire(dir / "no-such-folder/x.json");
  EXPECT_FALSE(refused.ok());
  const std::string& error = refused.error();
  // The error names the companion file, not x.json itself, followed by the system's text for
  // ENOENT.
  EXPECT_NE(error.find("x.json.lock: No such file or directory"), std::string::npos) << error;
}

TEST(FileLock, ExcludesOtherThreadsAndOtherProcesses) {
  fixtures::TempDir dir;
  const auto file = dir / "config.json";
  // An optional lets the test drop the lock at a chosen moment with reset().
  std::optional<FileLock> held;
  {
    auto lock = FileLock::acquire(file);
    ASSERT_TRUE(lock.ok()) << lock.error();
    held.emplace(std::move(*lock));
  }

  std::atomic<bool> thread_got_it = false;
  std::thread other([&] {
    auto lock = FileLock::acquire(file);
    thread_got_it = lock.ok();
  });
  // Another program taking the same lock: util-linux's flock(1) uses the same system call.
  const std::string lock_file = (dir / "config.json.lock").string();
  const std::string marker = (dir / "child-has-it").string();
  // flock runs touch only once it has the lock, so the marker shows that the child got in.
  const char* argv[] = {"flock", lock_file.c_str(), "touch", marker.c_str(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawnp(&child, "flock", nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  // Time for both rivals to reach the lock. A slow start can hide a broken lock but cannot fail a
  // working one.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(thread_got_it);
  EXPECT_FALSE(std::filesystem::exists(dir / "child-has-it"));

  // Has to come before join: the thread sits in acquire until the lock is free, so joining first
  // would never return.
  held.reset();
  other.join();
  EXPECT_TRUE(thread_got_it);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "child-has-it"));
}

TEST(FileLock, APlantedLockFileIsRefusedWithoutFollowingOrWaiting) {
  fixtures::TempDir dir;
  const auto lock_of = [&](const char* name) { return dir / (std::string(name) + ".lock"); };
  // A link would lead the lock (and its creation) anywhere; a FIFO would be opened for writing.
  std::filesystem::create_symlink(dir / "elsewhere", lock_of("linked.json"));
  ASSERT_EQ(::mkfifo(lock_of("fifo.json").c_str(), 0600), 0);
  std::vector<std::string> planted = {"linked.json", "fifo.json"};
  if (::geteuid() == 0) {
    // Another user's file (as root, given away to an unprivileged user).
    std::ofstream(lock_of("theirs.json")).put('x');
    ASSERT_EQ(::chown(lock_of("theirs.json").c_str(), 65534, 65534), 0);
    planted.push_back("theirs.json");
  }
  for (const auto& name : planted) {
    const auto refused = FileLock::acquire(dir / name);
    EXPECT_FALSE(refused.ok()) << name;
    const std::string& error = refused.error();
    EXPECT_NE(error.find(lock_of(name.c_str()).string()), std::string::npos) << error;
  }
  // symlink_status looks at the path itself: nothing may have been created where the link points.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "elsewhere")));
  EXPECT_TRUE(std::filesystem::is_fifo(lock_of("fifo.json")));
}

}  // namespace
}  // namespace quivo::platform
