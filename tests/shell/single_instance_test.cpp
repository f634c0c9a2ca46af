/*
 * Tests that one start at a time can hold the instance lock, and that the folder chosen for it
 * cannot be tampered with by other local users. The lock tests work on InstanceLock::acquire with
 * a path of their own, while the place tests feed find_instance_place a made-up environment and
 * compare the path it picks and the refusals it lists. The two meet where a chosen path is locked
 * and a repeated search must lead to the same path. Tests work in fresh private folders that are
 * removed afterwards, and cases that give files to another user run only as root.
 */
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "platform/wakeup.hpp"

// POSIX leaves it to the program to declare this variable; posix_spawnp needs it to hand the
// environment on.
extern char** environ;

namespace quivo::platform {
namespace {

namespace fs = std::filesystem;
using Outcome = InstanceLock::Outcome;

// An unprivileged user standing in for another local user (root gives files away to it).
constexpr uid_t kOtherUser = 65534;

// Gives an empty path when the folder cannot be made. Callers have to check for that, since
// joining a name to an empty path would give one relative to the working directory.
fs::path private_temp_folder(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;  // mode 0700, this user's
}

// Uses lstat, so a symbolic link is reported as itself and not as its target. The result holds the
// file type as well as the permission bits, and is 0 on failure.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

uid_t owner_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

// A socket file left at `path`, as a program bound it.
void bind_socket(const fs::path& path) {
  // An ASSERT in a helper returns from the helper only, so callers have to look at
  // HasFatalFailure. Closing the descriptor leaves the socket's file in the folder.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

// The returned function owns its copy of the map, so it may outlive the argument. A missing name
// gives nullopt, which keeps an unset variable apart from one set to an empty text.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = private_temp_folder("quivo-lock");
    ASSERT_FALSE(dir_.empty());
    path_ = dir_ / std::string(kSingleInstanceName);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path path_;
};

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  {
    InstanceLock first = InstanceLock::acquire(path_);
    ASSERT_EQ(first.outcome(), Outcome::Acquired) << first.error();
    // The lock file has to be readable and writable by its owner alone, mode 0600.
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A separate open of the same file is what a second program start does.
    EXPECT_EQ(InstanceLock::acquire(path_).outcome(), Outcome::HeldElsewhere);
  }
  // The end of the block destroyed `first`, and with it the hold on the lock.
  EXPECT_EQ(InstanceLock::acquire(path_).outcome(), Outcome::Acquired);
}

TEST_F(InstanceLockTest, StartedProgramsDoNotInheritTheLock) {
  // Kept in an optional so that the lock can be released in the middle of the test, while the
  // child is still running.
  std::optional<InstanceLock> lock = InstanceLock::acquire(path_);
  ASSERT_EQ(lock->outcome(), Outcome::Acquired);
  pid_t child = -1;
  // posix_spawnp takes an array of mutable char pointers, so string literals cannot be passed
  // directly.
  char sleep_arg0[] = "sleep";
  char sleep_arg1[] = "30";
  char* argv[] = {sleep_arg0, sleep_arg1, nullptr};
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  lock.reset();
  // Were the descriptor inherited, the child would keep the lock after our release.
  EXPECT_EQ(InstanceLock::acquire(path_).outcome(), Outcome::Acquired);
  // The child would otherwise sleep on for up to 30 seconds; waitpid then collects it so that no
  // zombie is left behind.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST_F(InstanceLockTest, UnusablePathsLetTheStartGoOn) {
  const fs::path missing_dir = dir_ / "missing" / std::string(kSingleInstanceName);
  const fs::path open_dir = dir_ / "open";
  fs::create_directory(open_dir);
  // Mode 0777 without the sticky bit lets any user rename or replace what is in the folder, so a
  // lock there would prove nothing.
  fs::permissions(open_dir, fs::perms::all);
  const fs::path fifo = dir_ / "fifo";
  // A plain open of a FIFO can block until the other end is opened, so a careless acquire would
  // hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The link's target does not exist. Following the link while creating the lock file would create
  // "elsewhere", which is checked for after the loop.
  fs::create_symlink(dir_ / "elsewhere", path_);  // a planted link is never followed
  for (const fs::path& path : {missing_dir, open_dir / "lock", fifo, path_, fs::path()}) {
    InstanceLock lock = InstanceLock::acquire(path);
    EXPECT_EQ(lock.outcome(), Outcome::Unavailable) << path;
    EXPECT_NE(lock.error().find(path.string()), std::string::npos) << lock.error();
  }
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  EXPECT_FALSE(fs::exists(open_dir / "lock"));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(InstanceLockTest, AFilePlantedByAnotherUserIsNotTrusted) {
  // Running as root also sharpens the test: root could open the file whatever its mode, so the
  // refusal has to come from the check of the owner.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  std::ofstream(path_).put('x');
  ASSERT_EQ(chown(path_.c_str(), kOtherUser, kOtherUser), 0);
  InstanceLock lock = InstanceLock::acquire(path_);
  EXPECT_EQ(lock.outcome(), Outcome::Unavailable);
  EXPECT_NE(lock.error().find("not a file of this user"), std::string::npos) << lock.error();
}

class InstancePlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = private_temp_folder("quivo-place");
    ASSERT_FALSE(temp_.empty());
  }
  void TearDown() override { fs::remove_all(temp_); }

  // The per-user folder of temporary folder `base`: quivo-<uid>, then with a suffix .1, .2, ...
  static fs::path own(const fs::path& base, int n = 0) {
    // With user 1000 and base /tmp/x, n = 0 gives /tmp/x/quivo-1000 and n = 1 gives
    // /tmp/x/quivo-1000.1.
    const std::string name = "quivo-" + std::to_string(geteuid());
    return base / (n == 0 ? name : name + "." + std::to_string(n));
  }
  static fs::path lock_in(const fs::path& folder) {
    return folder / std::string(kSingleInstanceName);
  }
  // The mode is set in a second step because the umask cuts down the mode a folder is created
  // with, while fs::permissions sets it exactly.
  fs::path folder(const std::string& name, fs::perms perms) const {
    const fs::path path = temp_ / name;
    fs::create_directory(path);
    fs::permissions(path, perms);
    return path;
  }

  fs::path temp_;
};

TEST_F(InstancePlaceTest, TheRuntimeFolderElseAPrivateFolderOfTheTemporaryFolder) {
  const fs::path runtime = folder("run", fs::perms::owner_all);
  const fs::path shared =
      folder("shared", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  const fs::path temp = folder("tmp", fs::perms::owner_all);
  struct Case {
    std::map<std::string, std::string> env;
    fs::path lock;
    std::string refused;  // what the one refusal says, when there is one
  };
  // The runtime folder wins whenever it is usable, and a trailing slash does not change the
  // resulting path. An empty XDG_RUNTIME_DIR counts as unset and is no refusal, whereas a
  // relative, missing or shared one is recorded as refused before the search moves on to TMPDIR.
  const Case cases[] = {
      {{{"XDG_RUNTIME_DIR", runtime.string()}, {"TMPDIR", temp.string()}}, lock_in(runtime), ""},
      {{{"XDG_RUNTIME_DIR", runtime.string() + "/"}}, lock_in(runtime), ""},
      {{{"TMPDIR", temp.string()}}, lock_in(own(temp)), ""},
      {{{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", temp.string() + "/"}}, lock_in(own(temp)), ""},
      {{{"XDG_RUNTIME_DIR", "relative/run"}, {"TMPDIR", temp.string()}},
       lock_in(own(temp)),
       "relative/run is not an absolute path"},
      {{{"XDG_RUNTIME_DIR", (temp_ / "missing").string()}, {"TMPDIR", temp.string()}},
       lock_in(own(temp)),
       "missing does not exist"},
      {{{"XDG_RUNTIME_DIR", shared.string()}, {"TMPDIR", temp.string()}},
       lock_in(own(temp)),
       "shared is open to others (mode 0755)"},
  };
  // The cases share one `temp`, so from the second fallback on, the per-user folder already exists
  // and must be accepted again.
  for (const Case& c : cases) {
    const InstancePlace place = find_instance_place(env_of(c.env));
    const std::string seen = place.refused.empty() ? "" : place.refused.front().reason;
    EXPECT_EQ(place.lock, c.lock) << seen;
    EXPECT_EQ(place.refused.size(), c.refused.empty() ? 0u : 1u) << seen;
    EXPECT_NE(seen.find(c.refused), std::string::npos) << seen;
  }
  // The per-user folder was made private.
  EXPECT_EQ(mode_of(own(temp)), S_IFDIR | 0700);
}

TEST_F(InstancePlaceTest, AnUnsafeFolderIsPassedOverAndLeftAsItIs) {
  // `plant` puts an obstacle where the per-user folder belongs, `reason` is the text expected
  // after that folder's path, and `untouched` confirms that the search neither repaired, removed
  // nor used the obstacle.
  struct Case {
    const char* what;
    bool needs_root;
    std::function<void(const fs::path& folder)> plant;
    std::string reason;  // the end of the refusal, after the folder's path
    std::function<bool(const fs::path& folder)> untouched;
  };
  // Serves as the target of the planted links and as the model for private folders. It must stay
  // empty: a file in it would mean that a link was followed.
  const fs::path elsewhere = folder("elsewhere", fs::perms::owner_all);
  const auto lock_name = std::string(kSingleInstanceName);
  const auto socket_name = lock_name + std::string(kWakeupSuffix);
  const Case cases[] = {
      {"the folder is a link to a private folder", false,
       [&](const fs::path& f) { fs::create_directory_symlink(elsewhere, f); },
       " is a symbolic link",
       [&](const fs::path& f) { return fs::is_symlink(f) && fs::is_empty(elsewhere); }},
      {"the folder is a regular file", false, [](const fs::path& f) { std::ofstream(f).put('x'); },
       " is a regular file",
       [](const fs::path& f) { return fs::is_regular_file(f) && fs::file_size(f) == 1; }},
      {"the folder is another user's", true,
       [](const fs::path& f) {
         fs::create_directory(f);
         // The mode is private on purpose, so that the foreign owner is the only thing left to
         // object to.
         fs::permissions(f, fs::perms::owner_all);
         ASSERT_EQ(::chown(f.c_str(), kOtherUser, kOtherUser), 0);
       },
       " belongs to user 65534",
       [](const fs::path& f) { return owner_of(f) == kOtherUser && fs::is_empty(f); }},
      {"the folder is open to everybody", false,
       [](const fs::path& f) {
         fs::create_directory(f);
         fs::permissions(f, fs::perms::all);
       },
       " is open to others (mode 0777)",
       [](const fs::path& f) { return mode_of(f) == (S_IFDIR | 0777) && fs::is_empty(f); }},
      {"the folder is open to its group", false,
       [](const fs::path& f) {
         fs::create_directory(f);
         fs::permissions(f, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
       },
       " is open to others (mode 0750)",
       [](const fs::path& f) { return mode_of(f) == (S_IFDIR | 0750); }},
      {"a FIFO at the lock's name", false,
       [&](const fs::path& f) {
         // This overload copies the attributes of `elsewhere`. Under a common umask such as 022 a
         // plain create would give 0755, and the folder would be refused for being open before the
         // FIFO in it mattered.
         fs::create_directory(f, elsewhere);  // 0700
         ASSERT_EQ(::mkfifo((f / lock_name).c_str(), 0600), 0);
       },
       "/" + lock_name + " is a FIFO",
       [&](const fs::path& f) { return fs::is_fifo(f / lock_name); }},
      {"a link at the lock's name", false,
       [&](const fs::path& f) {
         fs::create_directory(f, elsewhere);
         // The target is missing, so opening the link with creation would leave a file in
         // `elsewhere`, which the check below would notice.
         fs::create_symlink(elsewhere / "planted", f / lock_name);
       },
       "/" + lock_name + " is a symbolic link",
       [&](const fs::path& f) { return fs::is_symlink(f / lock_name) && fs::is_empty(elsewhere); }},
      {"a folder at the lock's name", false,
       [&](const fs::path& f) {
         fs::create_directory(f, elsewhere);
         fs::create_directory(f / lock_name);
       },
       "/" + lock_name + " is a folder",
       [&](const fs::path& f) { return fs::is_directory(f / lock_name); }},
      {"another user's file at the lock's name", true,
       [&](const fs::path& f) {
         fs::create_directory(f, elsewhere);
         std::ofstream(f / lock_name).put('x');
         ASSERT_EQ(::chown((f / lock_name).c_str(), kOtherUser, kOtherUser), 0);
       },
       "/" + lock_name + " belongs to user 65534",
       [&](const fs::path& f) { return owner_of(f / lock_name) == kOtherUser; }},
      {"another user's socket at the wake-up's name", true,
       [&](const fs::path& f) {
         fs::create_directory(f, elsewhere);
         // Only the owner is wrong here: the entry is a real socket, so a check of the file type
         // alone would let it pass.
         bind_socket(f / socket_name);
         ASSERT_EQ(::chown((f / socket_name).c_str(), kOtherUser, kOtherUser), 0);
       },
       "/" + socket_name + " belongs to user 65534",
       [&](const fs::path& f) {
         return fs::is_socket(f / socket_name) && owner_of(f / socket_name) == kOtherUser;
       }},
      {"a regular file at the wake-up's name", false,
       [&](const fs::path& f) {
         fs::create_directory(f, elsewhere);
         std::ofstream(f / socket_name).put('x');
       },
       "/" + socket_name + " is a regular file",
       [&](const fs::path& f) { return fs::is_regular_file(f / socket_name); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0) continue;  // only root can give files away
    // A fresh base for each case keeps the numbering simple: one obstacle at the plain name, so
    // the suffix .1 is always the next free one.
    const fs::path base = folder("base" + std::to_string(n++), fs::perms::owner_all);
    c.plant(own(base));
    // The ASSERTs inside `plant` end only the lambda, so a failed setup has to be caught here
    // before the search runs on a half-made case.
    if (HasFatalFailure()) return;
    const InstancePlace place = find_instance_place(env_of({{"TMPDIR", base.string()}}));
    EXPECT_EQ(place.lock, lock_in(own(base, 1)));
    ASSERT_EQ(place.refused.size(), 1u);
    EXPECT_EQ(place.refused[0].folder, own(base));
    EXPECT_EQ(place.refused[0].reason, own(base).string() + c.reason);
    // The next name serves, and every start agrees on it.
    InstanceLock lock = InstanceLock::acquire(place.lock);
    EXPECT_EQ(lock.outcome(), Outcome::Acquired) << lock.error();
    // Repeated while the lock is held. A second start that came to a different path would lock
    // another file and run beside the first.
    EXPECT_EQ(find_instance_place(env_of({{"TMPDIR", base.string()}})).lock, place.lock);
    EXPECT_EQ(InstanceLock::acquire(place.lock).outcome(), Outcome::HeldElsewhere);
    // Checked last, so that it covers both searches and the locking as well.
    EXPECT_TRUE(c.untouched(own(base)));
  }
}

TEST_F(InstancePlaceTest, ATemporaryFolderOthersCanRearrangeIsNotUsed) {
  // A refused TMPDIR makes the search fall back to the real /tmp, where it may create the per-user
  // folder. Noting beforehand whether that name exists keeps the cleanup from removing a folder
  // that was already there; symlink_status makes a dangling link count as existing too.
  const std::string tmp_own = own("/tmp").string();
  const bool had_tmp_own = fs::exists(fs::symlink_status(tmp_own));
  struct Case {
    fs::perms perms;
    bool used;
  };
  // In a folder with the sticky bit, users cannot rename or delete each other's entries, so 1777
  // is acceptable. Without it, write access for everybody (0777) or just for the group (0770) is
  // enough to swap the per-user folder for another.
  const Case cases[] = {
      {fs::perms::all | fs::perms::sticky_bit, true},  // as /tmp itself
      {fs::perms::all, false},
      {fs::perms::owner_all | fs::perms::group_all, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path base = folder("shared" + std::to_string(n++), c.perms);
    const InstancePlace place = find_instance_place(env_of({{"TMPDIR", base.string()}}));
    if (c.used) {
      EXPECT_EQ(place.lock, lock_in(own(base)));
      EXPECT_TRUE(place.refused.empty());
    } else {
      ASSERT_FALSE(place.refused.empty());
      // The refusal names the base itself, not the per-user folder in it: the base is rejected
      // before anything is created there, as the last check of this branch confirms.
      EXPECT_EQ(place.refused[0].folder, base);
      EXPECT_NE(place.refused[0].reason.find("others may rename what is in " + base.string()),
                std::string::npos)
          << place.refused[0].reason;
      // A lock path has the form base/quivo-<uid>/<name>, so going up two levels gives the
      // temporary folder that was used.
      EXPECT_NE(place.lock.parent_path().parent_path(), base);  // /tmp's, when safe
      EXPECT_FALSE(fs::exists(own(base)));
    }
  }
  if (!had_tmp_own) fs::remove(tmp_own);  // only an empty folder this test made
}

}  // namespace
}  // namespace quivo::platform
