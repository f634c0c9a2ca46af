// Writing and reading rows of quivo.db in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace quivo::test {

// Runs SQL that must succeed.
void exec(sqlite3* db, std::string_view sql);

// Inserts an item; returns its id.
std::int64_t insert_item(sqlite3* db, std::string_view name, std::string_view category = "program",
                         std::string_view keywords = "", std::string_view path = "",
                         std::string_view target = "");

// Sets the item's history row.
void set_history(sqlite3* db, std::int64_t item_id, std::int64_t launch_count,
                 std::optional<std::int64_t> last_used);

// The first column of every row of a query, as text.
std::vector<std::string> column_texts(sqlite3* db, std::string_view sql);

}  // namespace quivo::test
