#include "platform/wakeup.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

namespace quivo::platform {
namespace {

namespace fs = std::filesystem;

// The listener at `path`, held so that a test can end it early (reset) or see that none came.
std::optional<WakeupListener> listen_at(const fs::path& path) {
  auto listener = WakeupListener::listen(path);
  if (!listener) return std::nullopt;
  return std::move(*listener);
}

// Why no listener could be made at `path`; empty when one was.
std::string refusal_at(const fs::path& path) {
  return WakeupListener::listen(path).error();
}

class WakeupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quivo-wake-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = wakeup_socket_path(dir_ / "Quivo_SingleInstance");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A socket file bound and then left behind, as by an instance that was killed.
  void leave_socket_behind() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(WakeupTest, EachSendWakesTheListenerOnceThroughAPrivateSocket) {
  EXPECT_EQ(path_.filename(), "Quivo_SingleInstance.wakeup");
  auto listener = listen_at(path_);
  ASSERT_TRUE(listener.has_value());
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  for (int i = 0; i < 3; ++i) {
    auto woken = std::async(std::launch::async, [&] { return listener->wait(); });
    EXPECT_EQ(send_wakeup(path_), WakeupSent::Delivered);
    EXPECT_TRUE(woken.get());
  }
  listener.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
  EXPECT_EQ(send_wakeup(path_), WakeupSent::NotListening);  // nobody listens (yet)
}

TEST_F(WakeupTest, WakeUpsSentBeforeAnyoneWaitsAreKeptInTheQueue) {
  auto listener = listen_at(path_);
  ASSERT_TRUE(listener.has_value());
  // The instance listens from its first moments, and answers once its window is up.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(send_wakeup(path_), WakeupSent::Delivered);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(listener->wait());
}

TEST_F(WakeupTest, TheSocketGoesAtTheEndOnlyWhileItIsStillItsOwn) {
  auto first = listen_at(path_);
  ASSERT_TRUE(first.has_value());
  first->remove_socket();  // an orderly end
  EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
  // A later instance listens at the same path: the earlier one's end leaves its socket alone.
  auto later = listen_at(path_);
  ASSERT_TRUE(later.has_value());
  first->remove_socket();
  first.reset();
  EXPECT_TRUE(fs::is_socket(path_));
  auto woken = std::async(std::launch::async, [&] { return later->wait(); });
  EXPECT_EQ(send_wakeup(path_), WakeupSent::Delivered);
  EXPECT_TRUE(woken.get());
}

TEST_F(WakeupTest, ALeftoverSocketNeitherBlocksTheFirstStartNorHangsTheSecond) {
  leave_socket_behind();
  EXPECT_EQ(send_wakeup(path_), WakeupSent::NotListening);  // refused at once: nobody listens
  auto listener = listen_at(path_);
  ASSERT_TRUE(listener.has_value());
  auto woken = std::async(std::launch::async, [&] { return listener->wait(); });
  EXPECT_EQ(send_wakeup(path_), WakeupSent::Delivered);
  EXPECT_TRUE(woken.get());
}

TEST_F(WakeupTest, WhatIsNotThisUsersSocketIsLeftAloneAndNotTalkedTo) {
  std::ofstream(path_) << "not a socket";
  std::string error = refusal_at(path_);
  EXPECT_FALSE(error.empty());
  EXPECT_NE(error.find(path_.string()), std::string::npos) << error;
  EXPECT_EQ(send_wakeup(path_), WakeupSent::Unreachable);
  EXPECT_TRUE(fs::is_regular_file(path_));
  // Nor does a listener settle in a folder that others may enter.
  const fs::path open = dir_ / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  error = refusal_at(open / "Quivo_SingleInstance.wakeup");
  EXPECT_FALSE(error.empty());
  EXPECT_NE(error.find("is open to others (mode 0777)"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(open));
}

TEST_F(WakeupTest, ASocketOfAnotherUserIsLeftAloneAndNotTalkedTo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the socket away";
  // Another user's instance listening at the path: neither replaced nor woken.
  auto theirs = listen_at(path_);
  ASSERT_TRUE(theirs.has_value());
  ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
  EXPECT_EQ(send_wakeup(path_), WakeupSent::Unreachable);
  EXPECT_FALSE(listen_at(path_).has_value());
  struct stat info {};
  ASSERT_EQ(::lstat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
}

TEST_F(WakeupTest, ATooLongPathIsRefusedWithItsLength) {
  const fs::path long_path = dir_ / std::string(120, 'x');
  const std::string error = refusal_at(long_path);
  EXPECT_FALSE(error.empty());
  EXPECT_NE(
      error.find(long_path.string() + ": the path is " + std::to_string(long_path.native().size()) +
                 " bytes long, over the system's limit of 107 for a socket"),
      std::string::npos)
      << error;
  EXPECT_EQ(send_wakeup(long_path), WakeupSent::Unreachable);
}

}  // namespace
}  // namespace quivo::platform
