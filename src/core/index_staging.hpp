// The rows of a build on their way into the index. They go, as the sources give them, into a table
// of the build connection's temporary database: a file of SQLite's own outside the index, which
// the system removes with the connection however the build ends, and into which SQLite writes the
// pages its small cache cannot hold, so the rows never pile up in memory. Filling it takes no lock
// on the index: searches and launches go on meanwhile. At the end, one transaction empties the
// index and fills it from that table.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result.hpp"
#include "core/db.hpp"
#include "core/index_sources.hpp"

struct sqlite3;

namespace quivo {

class IndexStaging final : public IndexRowSink {
 public:
  // Rows handed to the staging thread at once, and staged in one transaction of the temporary
  // database, which then writes them out.
  static constexpr std::size_t kBatchRows = 4096;
  // Batches waiting for the staging thread, beyond which the build waits for it.
  static constexpr std::size_t kQueuedBatches = 2;
  // The page cache of the replacement, in KiB. Up to this much of changed pages, searches keep
  // reading the previous index until COMMIT; a larger index has its pages written out as the cache
  // fills, which holds the index's exclusive lock until COMMIT (searches then wait for it, within
  // the busy timeout), so that a build's memory does not grow with the index.
  static constexpr int kReplacementCacheKiB = 64 * 1024;

  // Makes the table on `db`, the build's own connection, which a thread of its own then fills
  // with the rows given to add, batch by batch, while the sources are read: nothing else may use
  // `db` until replace_index or the destructor. A failure is kept and reported by replace_index.
  explicit IndexStaging(sqlite3* db);
  // Removes the table and what it holds; rows not yet staged are dropped.
  ~IndexStaging();
  IndexStaging(const IndexStaging&) = delete;
  IndexStaging& operator=(const IndexStaging&) = delete;

  void add(const IndexRowRef& row) override;

  // The rows offered so far, staged or not.
  std::size_t count() const { return count_; }

  // Empties items and history and inserts the staged rows in staging order, all in one
  // transaction: the per-row FTS triggers are dropped for the inserts, the full-text index is
  // rebuilt once, and the triggers are created again from their stored text before COMMIT. A
  // failing insert is passed over; any other failure, a failure of the staging included, rolls
  // everything back (the previous index stays) and fails with SQLite's message and code.
  // `before_commit`, when given, runs just before COMMIT. Once only.
  Result<void> replace_index(const std::function<void()>& before_commit = {});

 private:
  // A row on its way to the staging thread. Its strings keep their room from batch to batch.
  struct StagedRow {
    IndexCategory category = IndexCategory::kFile;
    std::string name;
    std::string path;
    std::string target;    // empty when it is the path
    std::string keywords;  // empty when they are the name
    bool target_is_path = false;
    bool keywords_are_name = false;
  };
  struct Batch {
    std::vector<StagedRow> rows;
    std::size_t size = 0;  // rows in use
  };

  void hand_over();
  void write_batches();
  void stage(const std::vector<StagedRow>& rows, std::size_t size);
  void finish();
  Result<void> insert_rows();
  Result<void> replace_from_table(const std::function<void()>& before_commit);
  void drop();

  sqlite3* db_;
  Statement insert_;
  std::size_t count_ = 0;
  bool table_ = false;
  std::atomic<bool> failed_ = false;
  Error error_;  // SQLite's message and code; written by the staging thread until it ends

  std::vector<StagedRow> filling_;  // the batch being filled by add
  std::size_t filled_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> queued_;                   // for the staging thread
  std::vector<std::vector<StagedRow>> spare_;  // batches staged, to be filled again
  bool closing_ = false;
  bool writer_started_ = false;
  std::thread writer_;
};

}  // namespace quivo
