// The body of the command `search`: a full-text query over names and keywords (each word a token
// prefix), a substring fallback when that query cannot be prepared, and the list of most launched
// programs and system tools for a text without words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quivo {

struct AppHandle;
class JsonWriter;

struct SearchResult {
  std::int64_t id = 0;
  std::string name;
  std::string path;
  std::string target;
  std::string category;
  double score = 0.0;
  std::uint32_t launched = 0;
  std::optional<std::int64_t> last_used;

  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

struct SearchResponse {
  std::vector<SearchResult> results;
  std::uint32_t total = 0;
  // The first failure of a statement, with SQLite's code (the results then hold what was read
  // before it); not part of the answer.
  Result<void> status;
};

extern const char* const SEARCH_FTS_SQL;
extern const char* const SEARCH_LIKE_SQL;
extern const char* const SEARCH_RECENT_SQL;

// Opens the database and answers `query`. A file found damaged on the way makes way for a fresh
// index (reopen_damaged_db), which then answers. Never fails short of the fatal errors of open_db.
SearchResponse search(const AppHandle& app, std::string_view query);

// The same on an open connection; a failing statement is noted in the response's status.
SearchResponse search_db(sqlite3* db, std::string_view query);

// The walk of build_fts_query over a text.
struct FtsTokenWalk {
  std::string_view rest;
};

// The next piece between white space (or NUL), formatted as a quoted prefix term ("piece"*, inner
// double quotes doubled), or std::nullopt at the end.
std::optional<std::string> next_fts_token(FtsTokenWalk& walk);

// The bounds on what of a typed or pasted text reaches the database: its first kMaxQueryBytes
// bytes (whole code points), and of their pieces the first kMaxQueryPieces different ones.
inline constexpr std::size_t kMaxQueryBytes = 1024;
inline constexpr std::size_t kMaxQueryPieces = 32;

// `text` cut to at most kMaxQueryBytes bytes, at a code point boundary.
std::string_view bounded_query(std::string_view text);

// The different pieces of bounded_query(text), at most kMaxQueryPieces, each a quoted prefix term,
// joined with " AND " in the order of their first occurrence. Pieces are separated by white space
// and NUL.
std::string build_fts_query(std::string_view text);

// Row mappers of the three statements; std::nullopt for a row that cannot be read.
std::optional<SearchResult> map_fts_row(sqlite3_stmt* row);
std::optional<SearchResult> map_like_row(sqlite3_stmt* row);
std::optional<SearchResult> map_recent_row(sqlite3_stmt* row);

// {"results":[...],"total":N} in compact JSON.
void write_search_response(JsonWriter& out, const SearchResponse& response);

}  // namespace quivo
