// A second start that finds the instance lock held: it wakes the instance, waits a bounded time
// for one that does not listen yet, and takes the lock when the instance ends meanwhile.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "platform/single_instance.hpp"
#include "platform/wakeup.hpp"
#include "shell/single_instance.hpp"

namespace quivo::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = WakeAttempt::Outcome;
using platform::InstanceLock;
using platform::WakeupListener;

// Here the test process plays both sides: the fixture holds the lock as the running instance, and
// each test calls wake_running_instance as the second start. This works within one process because
// a separate acquire of the same path is refused like a foreign one.
class SecondStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters in place, so it needs a mutable string,
    // and `pattern` holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "quivo-second-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    lock_path_ = dir_ / std::string(platform::kSingleInstanceName);
    socket_path_ = platform::wakeup_socket_path(lock_path_);
    held_.emplace(InstanceLock::acquire(lock_path_));  // the running instance's
    ASSERT_EQ(held_->outcome(), InstanceLock::Outcome::Acquired) << held_->error();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The running instance, still starting: it listens after `delay`, then answers one wake-up.
  std::future<bool> listen_after(std::chrono::milliseconds delay) {
    // A future from std::async blocks in its destructor until the thread is done, so the captured
    // `this` stays valid even when a test leaves early.
    return std::async(std::launch::async, [this, delay] {
      std::this_thread::sleep_for(delay);
      auto listener = WakeupListener::listen(socket_path_);
      return listener && listener->wait();
    });
  }

  fs::path dir_;
  fs::path lock_path_;
  fs::path socket_path_;
  std::optional<InstanceLock> held_;
};

TEST_F(SecondStartTest, AnInstanceThatListensLateIsWaitedForAndWoken) {
  // The delay has to stay below kWakeupPatience, or the attempt gives up before there is a
  // listener.
  auto instance = listen_after(300ms);
  const WakeAttempt attempt = wake_running_instance(lock_path_, kWakeupPatience);
  EXPECT_EQ(attempt.outcome, Outcome::Woken) << attempt.reason;
  EXPECT_TRUE(instance.get());
}

TEST_F(SecondStartTest, ALeftoverSocketIsWaitedOnUntilTheInstanceReplacesIt) {
  // The socket of an instance that was killed; the new one has the lock but no listener yet.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path_.c_str());
  // Closing a bound Unix socket does not remove its file, so the name exists while nothing accepts
  // connections on it.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  auto instance = listen_after(200ms);
  const WakeAttempt attempt = wake_running_instance(lock_path_, kWakeupPatience);
  EXPECT_EQ(attempt.outcome, Outcome::Woken) << attempt.reason;
  EXPECT_TRUE(instance.get());
}

TEST_F(SecondStartTest, AnInstanceThatNeverListensIsGivenUpOnAfterThePatience) {
  // The expected reason below spells this value out as "300 ms", so both must change together.
  const auto patience = 300ms;
  const auto start = std::chrono::steady_clock::now();
  const WakeAttempt attempt = wake_running_instance(lock_path_, patience);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(attempt.outcome, Outcome::GaveUp);
  EXPECT_GE(waited, patience);
  EXPECT_EQ(attempt.reason, "nothing listened at " + socket_path_.string() + " within 300 ms");
  EXPECT_FALSE(attempt.lock.has_value());
}

TEST_F(SecondStartTest, ASocketThatCanNeverBeReachedIsGivenUpOnAtOnce) {
  std::ofstream(socket_path_) << "not a socket";
  // With an hour of patience, an attempt that waited instead of giving up at once would visibly
  // hang the test.
  const WakeAttempt attempt = wake_running_instance(lock_path_, std::chrono::hours(1));
  EXPECT_EQ(attempt.outcome, Outcome::GaveUp);
  EXPECT_NE(attempt.reason.find(socket_path_.string() + " cannot be reached"), std::string::npos)
      << attempt.reason;
}

TEST_F(SecondStartTest, AnInstanceThatEndsMeanwhileLeavesItsLockToThisStart) {
  auto ending = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(200ms);
    // Destroying the InstanceLock is what releases it. This thread alone touches held_ until
    // ending.get() has returned.
    held_.reset();
  });
  WakeAttempt attempt = wake_running_instance(lock_path_, kWakeupPatience);
  ending.get();
  ASSERT_EQ(attempt.outcome, Outcome::LockTaken) << attempt.reason;
  ASSERT_TRUE(attempt.lock.has_value());
  EXPECT_EQ(attempt.lock->outcome(), InstanceLock::Outcome::Acquired);
  // A third acquire being refused shows that attempt.lock really holds the lock and does not
  // merely report it.
  EXPECT_EQ(InstanceLock::acquire(lock_path_).outcome(), InstanceLock::Outcome::HeldElsewhere);
}

}  // namespace
}  // namespace quivo::shell
