// The search box's text against a small index: any bytes give a bounded match text and an answer
// of at most thirty entries, never a crash; a failing statement is logged, not thrown.
#include <spdlog/sinks/null_sink.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/logging.hpp"
#include "core/search.hpp"

namespace {

sqlite3* index_db() {
  static quivo::Db db = [] {
    // Format every log event, as the program does, and drop it.
    quivo::install_log_sink(std::make_shared<spdlog::sinks::null_sink_mt>(),
                            {{"", spdlog::level::trace}}, false);
    quivo::Db opened = quivo::open_db_file(":memory:");
    const char* names[] = {"Google Chrome", "Chromium",   "控制面板",  "Visual Studio Code",
                           "google-chrome", "say \"hi\"", "Notepad++", "7-Zip"};
    for (const char* name : names) {
      const std::string sql =
          "INSERT INTO items (name, path, target, category, keywords) VALUES ('" +
          std::string(name) + "', '/p', '/p', 'program', 'k')";
      sqlite3_exec(opened.get(), sql.c_str(), nullptr, nullptr, nullptr);
    }
    return opened;
  }();
  return db.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string match = quivo::build_fts_query(text);
  // Each piece is at most the bounded text, quoted with its quotes doubled, plus " AND ".
  std::size_t terms = match.empty() ? 0 : 1;
  for (std::size_t at = match.find(" AND "); at != std::string::npos;
       at = match.find(" AND ", at + 1)) {
    ++terms;
  }
  if (terms > quivo::kMaxQueryPieces || match.size() > 2 * quivo::kMaxQueryBytes + 8 * terms) {
    std::abort();
  }
  const quivo::SearchResponse response = quivo::search_db(index_db(), text);
  if (response.total != response.results.size() || response.total > 30) std::abort();
  return 0;
}
