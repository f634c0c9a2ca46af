// Starting an entry that the user picked, and counting the start in `history`.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.hpp"

struct sqlite3;

namespace quivo {

struct AppHandle;

// The current time as whole seconds since 1970-01-01 UTC (0 for any time before that).
std::int64_t now_unix_secs();

extern const char* const HISTORY_UPSERT_SQL;

// Counts one launch of `item_id` at `now`; failures are passed over.
void record_launch(sqlite3* db, std::int64_t item_id, std::int64_t now);

// Counts the launch, then starts `target` by `category`: "url" through the URL opener, "setting"
// through the start command, anything else as a new process with the start command as fallback.
// The value is the page's message for a start ("已启动: NAME"); the error is the one for a failure.
Result<std::string> launch_result(const AppHandle& app, std::int64_t item_id,
                                  const std::string& name, const std::string& target,
                                  const std::string& category);

// Hands `url` to the URL opener. Only http, https, mailto and tel URLs are opened; anything else,
// and a failing opener, gives an error text.
Result<void> open_url(const AppHandle& app, const std::string& url);

}  // namespace quivo
