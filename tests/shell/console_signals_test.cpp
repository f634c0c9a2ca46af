#include "platform/console_signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace quivo::platform {
namespace {

using namespace std::chrono_literals;

// One process, one installation: the whole life cycle in one test.
TEST(ConsoleSignals, EachSignalWakesTheWaiterOnceAndNothingElseHappens) {
  EXPECT_FALSE(wait_console_signal().ok()) << "waiting before installation must fail";
  ASSERT_TRUE(install_console_signal_handlers().ok());
  EXPECT_EQ(install_console_signal_handlers().error(),
            "console signal handling is installed already");

  std::atomic<int> woken{0};
  std::thread waiter([&] {
    while (woken.load() < 3) {
      if (!wait_console_signal()) return;
      ++woken;
    }
  });
  // The handlers replace the default action: none of these ends the test process.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ASSERT_EQ(kill(getpid(), signal), 0);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (woken.load() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  waiter.join();
  EXPECT_EQ(woken.load(), 3);

  // Signals that arrive while nobody waits are counted, not lost.
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  auto first = std::async(std::launch::async, [] { return wait_console_signal(); });
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(first.get().ok());
  auto second = std::async(std::launch::async, [] { return wait_console_signal(); });
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(second.get().ok());
}

}  // namespace
}  // namespace quivo::platform
