#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

extern char** environ;

namespace quivo::platform {
namespace {

namespace fs = std::filesystem;
using Outcome = InstanceLock::Outcome;

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quivo-lock-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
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
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A separate open of the same file is what a second program start does.
    EXPECT_EQ(InstanceLock::acquire(path_).outcome(), Outcome::HeldElsewhere);
  }
  EXPECT_EQ(InstanceLock::acquire(path_).outcome(), Outcome::Acquired);
}

TEST_F(InstanceLockTest, StartedProgramsDoNotInheritTheLock) {
  std::optional<InstanceLock> lock = InstanceLock::acquire(path_);
  ASSERT_EQ(lock->outcome(), Outcome::Acquired);
  pid_t child = -1;
  char sleep_arg0[] = "sleep";
  char sleep_arg1[] = "30";
  char* argv[] = {sleep_arg0, sleep_arg1, nullptr};
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  lock.reset();
  // Were the descriptor inherited, the child would keep the lock after our release.
  EXPECT_EQ(InstanceLock::acquire(path_).outcome(), Outcome::Acquired);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST_F(InstanceLockTest, UnusablePathsLetTheStartGoOn) {
  const fs::path missing_dir = dir_ / "missing" / std::string(kSingleInstanceName);
  fs::create_symlink(dir_ / "elsewhere", path_);  // a planted link is never followed
  for (const fs::path& path : {missing_dir, path_}) {
    InstanceLock lock = InstanceLock::acquire(path);
    EXPECT_EQ(lock.outcome(), Outcome::Unavailable) << path;
    EXPECT_NE(lock.error().find(path.string()), std::string::npos) << lock.error();
  }
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

TEST_F(InstanceLockTest, AFilePlantedByAnotherUserIsNotTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  std::ofstream(path_).put('x');
  ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
  InstanceLock lock = InstanceLock::acquire(path_);
  EXPECT_EQ(lock.outcome(), Outcome::Unavailable);
  EXPECT_NE(lock.error().find("not a file of this user"), std::string::npos) << lock.error();
}

TEST(SingleInstanceLockPath, RuntimeFolderElseTemporaryFolderPerUser) {
  const std::string temp = fs::temp_directory_path().string();
  const std::string per_user = std::string(kSingleInstanceName) + "-" + std::to_string(getuid());
  struct Case {
    std::map<std::string, std::string> env;
    fs::path expected;
  };
  const Case cases[] = {
      {{{"XDG_RUNTIME_DIR", temp}}, fs::path(temp) / std::string(kSingleInstanceName)},
      {{}, fs::path("/tmp") / per_user},
      {{{"XDG_RUNTIME_DIR", ""}}, fs::path("/tmp") / per_user},
      {{{"XDG_RUNTIME_DIR", "relative/run"}}, fs::path("/tmp") / per_user},
      {{{"XDG_RUNTIME_DIR", "/no/such/folder"}, {"TMPDIR", temp}}, fs::path(temp) / per_user},
  };
  for (const Case& c : cases) {
    const auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(single_instance_lock_path(env), c.expected);
  }
}

}  // namespace
}  // namespace quivo::platform
