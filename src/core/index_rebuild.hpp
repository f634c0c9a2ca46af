// When the index is rebuilt (at start-up, on demand, after the search folders changed, and by
// watchers every 600 seconds) and what it holds (get_index_stats).
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/app_handle.hpp"

namespace quivo {

class JsonWriter;

// How long a watcher waits before each of its builds.
inline constexpr std::chrono::milliseconds kWatcherInterval = std::chrono::seconds(600);

// The answer of get_index_stats.
struct IndexStats {
  std::uint64_t total = 0;
  std::uint64_t programs = 0;
  std::uint64_t files = 0;
  std::uint64_t settings = 0;
  std::uint64_t urls = 0;

  friend bool operator==(const IndexStats&, const IndexStats&) = default;
};

// The body of startup_index_thread: one build with the lists that set-up copied for it.
void run_startup_index(AppHandle app, std::vector<std::string> search_paths,
                       std::vector<std::string> blacklist);

// Starts startup_index_thread running run_startup_index; set-up does not wait for it.
void start_startup_index_thread(AppHandle app, std::vector<std::string> search_paths,
                                std::vector<std::string> blacklist);

// One build from the lists stored in AppState, holding the state lock for the whole build.
void reindex_from_config(AppHandle app);

// Starts a one-shot thread that runs reindex_from_config: the rebuild of save_general, and the
// build of a fresh index that replaced a damaged one.
void start_reindex_thread(AppHandle app);

// Waits until every thread started by start_reindex_thread has ended. For short-lived programs
// (quivo-invoke) that should not end in the middle of the rebuild a command started.
void wait_for_reindex_threads();

// Forever (until `stop` is requested): wait `interval`, copy the lists under the state lock
// (taken directly; a poisoned lock ends the watcher with a FatalError), build.
void index_watcher(AppHandle app, std::chrono::milliseconds interval, std::stop_token stop = {});

// A new watcher thread. The command start_watcher detaches it, so it runs until the process ends.
std::jthread spawn_index_watcher(AppHandle app,
                                 std::chrono::milliseconds interval = kWatcherInterval);

// The command start_watcher: one more detached watcher.
void start_watcher(const AppHandle& app);

// The five counts of items (a count that cannot be read is 0).
IndexStats get_index_stats(const AppHandle& app);

// {"total":N,"programs":N,"files":N,"settings":N,"urls":N}
std::string write_index_stats(const IndexStats& stats);

}  // namespace quivo
