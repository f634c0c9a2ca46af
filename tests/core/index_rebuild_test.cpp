/*
 * Runs the ways an index build can start (direct call, reindex from the stored config, periodic
 * watcher, startup) against a temporary app, and checks the resulting counts. The built-in rows
 * make up 25 entries, so totals such as 26 or 27 show how many files and shortcuts a build found.
 * Threads are followed through captured log lines and promises, and the tests also pin which steps
 * wait for the state lock.
 */
#include "core/index_rebuild.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <map>
#include <thread>

#include "core/db.hpp"
#include "core/index.hpp"
#include "core_fixture.hpp"
#include "platform/shortcut_file.hpp"

namespace quivo {
namespace {

using namespace std::chrono_literals;

// Stores a search folder holding one program, so a build from the stored lists finds 26 entries:
// 25 built in plus tool.exe. The guard ends with the constructor, leaving the state unlocked for
// the test.
class RebuildTest : public ::testing::Test {
 protected:
  RebuildTest() {
    fixtures::write_file(t_.dir / "search/tool.exe", "");
    auto guard = t_.app.state->lock();
    guard->general.search_paths = {(t_.dir / "search").string()};
  }
  IndexStats stats() { return get_index_stats(t_.app); }
  void poison() {
    try {
      // The guard is destroyed while the exception unwinds the stack, and that is what poisons the
      // state.
      StateGuard guard = lock_state(*t_.app.state);
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(t_.app.state->poisoned());
  }

  test::TestApp t_;
  test::LogCapture log_;
};

TEST_F(RebuildTest, StatsCountEachCategory) {
  EXPECT_EQ(stats(), IndexStats{});  // an empty table: every count 0
  // The lists passed in count, not the stored ones: with both empty, tool.exe is not found and
  // files stays 0.
  build_item_index(t_.app, {}, {});
  EXPECT_EQ(stats(), (IndexStats{25, 0, 0, 19, 6}));
  EXPECT_EQ(write_index_stats(stats()),
            R"({"total":25,"programs":0,"files":0,"settings":19,"urls":6})");
}

// Blocks the build inside its Start Menu scan until released.
class BlockingReader final : public platform::ShortcutReader {
 public:
  // Works for a single read: a second set_value on the same promise would throw. Returning no
  // target still leaves a program row, which then points at the shortcut itself.
  std::optional<std::string> target(const std::string&) const override {
    entered_.set_value();
    released_.wait();
    return std::nullopt;
  }
  std::future<void> entered() { return entered_.get_future(); }
  void release() { release_.set_value(); }

 private:
  mutable std::promise<void> entered_;
  std::promise<void> release_;
  // Initialised from release_, so it must stay declared after it.
  std::shared_future<void> released_ = release_.get_future().share();
};

TEST_F(RebuildTest, ReindexUsesTheStoredListsAndHoldsTheStateLockThroughout) {
  fixtures::write_file(t_.dir / "appdata" / kStartMenuPrograms / "Tool.lnk", "");
  t_.app.environment = std::make_shared<test::FakeEnvironment>(
      std::map<std::string, std::string>{{"APPDATA", (t_.dir / "appdata").string()}});
  auto reader = std::make_shared<BlockingReader>();
  t_.app.shortcut_reader = reader;
  auto entered = reader->entered();

  std::thread rebuild([&] { reindex_from_config(t_.app); });
  entered.wait();  // the build runs
  std::atomic<bool> got_lock{false};
  std::thread other([&] {
    StateGuard guard = lock_state(*t_.app.state);
    got_lock = true;
  });
  // Gives the other thread time to take the lock if it could. A reindex that only copied the lists
  // and let go would let got_lock turn true here.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(got_lock);
  reader->release();
  rebuild.join();
  other.join();
  EXPECT_TRUE(got_lock);
  // 27 is the 25 built-in rows, Tool.lnk as a program and tool.exe as a file.
  EXPECT_EQ(stats(), (IndexStats{27, 1, 1, 19, 6}));

  // Tool.lnk is still there, and a second read through the blocking reader would throw.
  t_.app.shortcut_reader = platform::no_shortcut_reader();
  // The temporary guard is gone at the end of this statement, so the reindex can take the lock.
  t_.app.state->lock()->general.search_paths.clear();
  reindex_from_config(t_.app);
  EXPECT_EQ(stats().files, 0u);
}

TEST_F(RebuildTest, APoisonedLockIsTakenOverByReindexButEndsAWatcher) {
  poison();
  reindex_from_config(t_.app);
  EXPECT_EQ(log_.count("Mutex was poisoned, recovering"), 1u);
  EXPECT_EQ(stats().files, 1u);

  // The reindex does not clear the poison, so the watcher still meets it.
  std::jthread watcher = spawn_index_watcher(t_.app, 5ms);
  EXPECT_TRUE(test::wait_for_log(log_, "Index watcher ended: AppState lock poisoned"));
  watcher.join();  // ends without a stop request
  // Covers the reindex and the watcher together, which pins that the watcher ended without
  // building.
  EXPECT_EQ(test::messages(log_, "INFO", "quivo_lib::index").size(), 2u);
}

TEST_F(RebuildTest, AWatcherBuildsAfterEachWaitWithTheListsOfThatMoment) {
  std::jthread watcher = spawn_index_watcher(t_.app, 20ms);
  ASSERT_TRUE(test::wait_for_log(log_, "Index built: 26 entries"));
  fixtures::write_file(t_.dir / "search/second.exe", "");
  // No call from the test comes between: a later round of the watcher finds second.exe by itself.
  ASSERT_TRUE(test::wait_for_log(log_, "Index built: 27 entries"));
  watcher.request_stop();
  watcher.join();
}

TEST_F(RebuildTest, AWatcherWaitsBeforeItsFirstBuildAndForTheStateLock) {
  {
    // Leaving the block requests a stop and joins, so the one-hour wait must be interruptible or
    // the test would hang here.
    std::jthread slow = spawn_index_watcher(t_.app, 1h);
    std::this_thread::sleep_for(50ms);
  }  // stopped and joined
  EXPECT_EQ(log_.count("Building index..."), 0u);

  StateGuard held = t_.app.state->lock();
  std::jthread watcher = spawn_index_watcher(t_.app, 5ms);
  // Many 5 ms waits fit into this time, yet no build may begin while the lock is held.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(log_.count("Building index..."), 0u);
  held.unlock();
  EXPECT_TRUE(test::wait_for_log(log_, "Index built: 26 entries"));
  watcher.request_stop();
}

TEST_F(RebuildTest, StartupIndexBuildsOnceWithItsOwnLists) {
  run_startup_index(t_.app, {}, {});
  EXPECT_EQ(stats().files, 0u);
  start_startup_index_thread(t_.app, {(t_.dir / "search").string()}, {});
  // The first run had only the 25 built-in rows, so a line with 26 comes from the thread.
  ASSERT_TRUE(test::wait_for_log(log_, "Index built: 26 entries"));
  // The log line can appear while the build still holds this mutex; taking it lets the build
  // finish before the counts are read.
  std::lock_guard wait_for_the_end(index_build_mutex());
  EXPECT_EQ(stats().files, 1u);
}

}  // namespace
}  // namespace quivo
