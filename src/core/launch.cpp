/*
 * Starts a picked entry and counts the start in the history table. launch_result first records the
 * launch on a connection of its own, then chooses the way to start by category and by the target's
 * ending, and returns either a message for the user or an error text. URLs pass through open_url,
 * which checks the scheme before the opener sees them.
 */
#include "core/launch.hpp"

#include <sqlite3.h>

#include <chrono>

#include "core/app_handle.hpp"
#include "core/db.hpp"
#include "platform/desktop_entries.hpp"
#include "platform/process.hpp"

namespace quivo {

// The first launch of an item inserts a count of 1; a second one hits the conflict on item_id and
// raises the stored count to 2. ON CONFLICT needs a unique index or primary key on item_id.
const char* const HISTORY_UPSERT_SQL =
    "INSERT INTO history (item_id, launch_count, last_used) VALUES (?1, 1, ?2)\n"
    "         ON CONFLICT(item_id) DO UPDATE SET launch_count = launch_count + 1, last_used = ?2";

std::int64_t now_unix_secs() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return secs > 0 ? secs : 0;
}

void record_launch(sqlite3* db, std::int64_t item_id, std::int64_t now) {
  Statement upsert = prepare(db, HISTORY_UPSERT_SQL);
  if (!upsert) return;
  sqlite3_bind_int64(upsert.get(), 1, item_id);
  sqlite3_bind_int64(upsert.get(), 2, now);
  sqlite3_step(upsert.get());  // a failing count does not stop the launch
}

namespace {

Result<std::string> run_start_command(const AppHandle& app, const std::string& name,
                                      const std::string& target) {
  const Result<void> status = app.launcher->start(target);
  if (!status.ok()) return Error{"启动失败: " + status.error()};
  return "已启动: " + name;
}

}  // namespace

// The count is written before the start is tried, so a start that fails is counted too.
Result<std::string> launch_result(const AppHandle& app, std::int64_t item_id,
                                  const std::string& name, const std::string& target,
                                  const std::string& category) {
  {
    Db db = open_db(app);
    record_launch(db.get(), item_id, now_unix_secs());
  }
  if (category == "url") {
    if (auto opened = open_url(app, target); !opened) return opened.failure();
    return "已打开网址: " + name;
  }
  if (category == "setting") return run_start_command(app, name, target);
  // A desktop entry is no program file: the desktop's own launcher runs what it describes.
  if (target.ends_with(".desktop") && app.desktop_entries->available()) {
    // A failure here is final: the entry is not tried again as a process or through the start
    // command.
    const Result<void> status = app.desktop_entries->launch(target);
    if (!status.ok()) return Error{"启动失败: " + status.error()};
    return "已启动: " + name;
  }
  // The error of spawn is dropped; if the start command fails as well, the user sees that second
  // error.
  if (app.launcher->spawn(target).ok()) return "已启动: " + name;
  return run_start_command(app, name, target);
}

Result<void> open_url(const AppHandle& app, const std::string& url) {
  if (!platform::is_openable_url(url)) {
    return Error{"只能打开 http、https、mailto 或 tel 网址: " + url};
  }
  const Result<void> status = app.url_opener->open(url);
  if (!status.ok()) return status.failure();
  return {};
}

}  // namespace quivo
