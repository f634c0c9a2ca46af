/*
 * Runs index builds on background threads, once at startup, on request or at a fixed interval, and
 * counts the indexed rows per category. The three kinds of thread end up in build_item_index and
 * log an error instead of letting it end the process. They differ in the state lock: a requested
 * rebuild holds it during the build, while the watcher copies the folder lists and lets go first.
 * Requested rebuilds are counted, so that wait_for_reindex_threads can wait for their detached
 * threads.
 */
#include "core/index_rebuild.hpp"

#include <sqlite3.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/config.hpp"
#include "core/db.hpp"
#include "core/fatal_error.hpp"
#include "core/index.hpp"
#include "core/json_writer.hpp"
#include "core/logging.hpp"

namespace quivo {
namespace {

// Background threads end on any error; the process goes on without them.
template <typename Body>
void run_background(const char* thread_name, Body&& body) {
  // An exception that leaves a thread's function calls std::terminate. The second handler takes
  // thrown values not derived from std::exception, which have no what() to log.
  try {
    body();
  } catch (const std::exception& e) {
    log_for(kLogIndex).warn("{} ended: {}", thread_name, e.what());
  } catch (...) {
    log_for(kLogIndex).warn("{} ended by an unknown error", thread_name);
  }
}

// The caller must join or detach the thread returned, since destroying a joinable std::thread ends
// the process.
template <typename Body>
std::thread start_thread(Body&& body) {
  try {
    return std::thread(std::forward<Body>(body));
  } catch (const std::system_error& e) {
    throw FatalError("failed to spawn thread", e.what());
  }
}

// Gives 0 when the statement can't be prepared, yields no row or yields no integer, so 0 does not
// prove an empty table. A negative value also becomes 0, because the cast would turn -1 into
// 18446744073709551615.
std::uint64_t count(sqlite3* db, const char* sql) {
  Statement statement = prepare(db, sql);
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW ||
      sqlite3_column_type(statement.get(), 0) != SQLITE_INTEGER) {
    return 0;
  }
  const sqlite3_int64 value = sqlite3_column_int64(statement.get(), 0);
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

}  // namespace

void run_startup_index(AppHandle app, std::vector<std::string> search_paths,
                       std::vector<std::string> blacklist) {
  build_item_index(app, search_paths, blacklist);
}

void start_startup_index_thread(AppHandle app, std::vector<std::string> search_paths,
                                std::vector<std::string> blacklist) {
  // The closure owns the handle and both lists, because the detached thread may outlive the
  // caller's arguments.
  start_thread([app = std::move(app), paths = std::move(search_paths),
                blacklist = std::move(blacklist)]() mutable {
    run_background("startup_index_thread", [&] {
      run_startup_index(std::move(app), std::move(paths), std::move(blacklist));
    });
  }).detach();
}

void reindex_from_config(AppHandle app) {
  // The guard lives until the build returns. The state lock is thus taken before the build mutex,
  // the order index_build_mutex asks for; the reverse order elsewhere could deadlock.
  StateGuard guard = lock_state(*app.state);
  std::vector<std::string> search_paths = guard->general.search_paths;
  std::vector<std::string> blacklist = guard->general.blacklist_dirs;
  build_item_index(app, search_paths, blacklist);
}

namespace {

struct ReindexThreads {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
};

ReindexThreads& reindex_threads() {
  static ReindexThreads threads;
  return threads;
}

}  // namespace

void start_reindex_thread(AppHandle app) {
  ReindexThreads& threads = reindex_threads();
  {
    // Counted before the thread exists, so a wait that begins right after this function returns
    // can't miss it.
    std::lock_guard lock(threads.mutex);
    ++threads.running;
  }
  try {
    start_thread([app = std::move(app), &threads]() mutable {
      run_background("Index rebuild thread", [&] { reindex_from_config(std::move(app)); });
      // Reached after a failed build too, since run_background lets no exception out.
      std::lock_guard lock(threads.mutex);
      --threads.running;
      threads.ended.notify_all();
    }).detach();
  } catch (...) {
    // No thread will lower the count if the start failed, and a later wait would never end.
    std::lock_guard lock(threads.mutex);
    --threads.running;
    throw;
  }
}

void wait_for_reindex_threads() {
  ReindexThreads& threads = reindex_threads();
  std::unique_lock lock(threads.mutex);
  threads.ended.wait(lock, [&] { return threads.running == 0; });
}

void index_watcher(AppHandle app, std::chrono::milliseconds interval, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  for (;;) {
    {
      std::unique_lock lock(mutex);
      // The predicate is always false, so a spurious wake-up doesn't cut the interval short, and
      // stop_requested tells a stop from a timeout. A stop during a build takes effect once that
      // build is over.
      if (wake.wait_for(lock, stop, interval, [] { return false; }) || stop.stop_requested()) {
        return;
      }
    }
    std::vector<std::string> search_paths;
    std::vector<std::string> blacklist;
    {
      StateGuard guard = app.state->lock();
      if (guard.was_poisoned()) throw FatalError("AppState lock poisoned");
      search_paths = guard->general.search_paths;
      blacklist = guard->general.blacklist_dirs;
    }
    build_item_index(app, search_paths, blacklist);
  }
}

// Destroying the returned jthread requests a stop and joins, which may wait for a running build.
std::jthread spawn_index_watcher(AppHandle app, std::chrono::milliseconds interval) {
  try {
    return std::jthread([app = std::move(app), interval](std::stop_token stop) mutable {
      run_background("Index watcher", [&] { index_watcher(std::move(app), interval, stop); });
    });
  } catch (const std::system_error& e) {
    throw FatalError("failed to spawn thread", e.what());
  }
}

void start_watcher(const AppHandle& app) {
  // After detach the destructor requests no stop, so this watcher runs until an error or the end
  // of the process.
  spawn_index_watcher(app).detach();
}

IndexStats get_index_stats(const AppHandle& app) {
  Db db = open_db(app);
  IndexStats stats;
  // Counted by itself, not summed, so it would include rows of any further category.
  stats.total = count(db.get(), "SELECT COUNT(*) FROM items");
  stats.programs = count(db.get(), "SELECT COUNT(*) FROM items WHERE category='program'");
  stats.files = count(db.get(), "SELECT COUNT(*) FROM items WHERE category='file'");
  stats.settings = count(db.get(), "SELECT COUNT(*) FROM items WHERE category='setting'");
  stats.urls = count(db.get(), "SELECT COUNT(*) FROM items WHERE category='url'");
  return stats;
}

std::string write_index_stats(const IndexStats& stats) {
  JsonWriter out;
  out.begin_object();
  out.key("total").value(stats.total);
  out.key("programs").value(stats.programs);
  out.key("files").value(stats.files);
  out.key("settings").value(stats.settings);
  out.key("urls").value(stats.urls);
  out.end_object();
  return std::move(out).text();
}

}  // namespace quivo
