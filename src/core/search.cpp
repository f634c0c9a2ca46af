#include "core/search.hpp"

#include <sqlite3.h>

#include <limits>
#include <unordered_set>

#include "core/db.hpp"
#include "core/json_writer.hpp"
#include "core/logging.hpp"
#include "platform/utf8.hpp"

namespace quivo {

const char* const SEARCH_FTS_SQL =
    "SELECT i.id, i.name, i.path, i.target, i.category,\n"
    "bm25(fts, 2.0, 1.0) as score,\n"
    "COALESCE(h.launch_count, 0) as launched,\n"
    "h.last_used\n"
    "FROM fts\n"
    "JOIN items i ON i.id = fts.rowid\n"
    "LEFT JOIN history h ON h.item_id = i.id\n"
    "WHERE fts MATCH ?1\n"
    "ORDER BY score ASC, launched DESC, last_used DESC NULLS LAST\n"
    "LIMIT 30";

const char* const SEARCH_LIKE_SQL =
    "SELECT i.id, i.name, i.path, i.target, i.category,\n"
    "1.0 as score,\n"
    "COALESCE(h.launch_count, 0) as launched,\n"
    "h.last_used\n"
    "FROM items i\n"
    "LEFT JOIN history h ON h.item_id = i.id\n"
    "WHERE i.name LIKE ?1 OR i.keywords LIKE ?1\n"
    "ORDER BY launched DESC, last_used DESC NULLS LAST\n"
    "LIMIT 30";

const char* const SEARCH_RECENT_SQL =
    "SELECT i.id, i.name, i.path, i.target, i.category,\n"
    "COALESCE(h.launch_count, 0) as launched,\n"
    "h.last_used\n"
    "FROM items i\n"
    "LEFT JOIN history h ON h.item_id = i.id\n"
    "WHERE i.category IN ('program', 'setting')\n"
    "ORDER BY launched DESC, last_used DESC NULLS LAST\n"
    "LIMIT 20";

namespace {

// A NUL separates pieces like white space: FTS5 would stop reading the match text at it.
bool is_separator(char32_t c) {
  return c == U'\0' || platform::is_unicode_white_space(c);
}

// The next run of characters between separators; `rest` moves past it. Empty at the end.
std::string_view take_piece(std::string_view& rest) {
  std::size_t pos = 0;
  // Skip leading separators.
  while (pos < rest.size()) {
    std::size_t next = pos;
    if (!is_separator(platform::next_code_point(rest, next))) break;
    pos = next;
  }
  const std::size_t start = pos;
  std::size_t end = pos;
  while (end < rest.size()) {
    std::size_t next = end;
    if (is_separator(platform::next_code_point(rest, next))) break;
    end = next;
  }
  std::string_view piece = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return piece;
}

}  // namespace

std::optional<std::string> next_fts_token(FtsTokenWalk& walk) {
  const std::string_view piece = take_piece(walk.rest);
  if (piece.empty()) return std::nullopt;
  std::string token;
  token.reserve(piece.size() + 4);
  token.push_back('"');
  for (char c : piece) {
    // A double quote inside the piece is doubled, so typed text never ends the FTS5 string.
    if (c == '"') token.push_back('"');
    token.push_back(c);
  }
  token += "\"*";
  return token;
}

std::string_view bounded_query(std::string_view text) {
  if (text.size() <= kMaxQueryBytes) return text;
  // Cut before the code point that would cross the bound, never inside one.
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t next = end;
    platform::next_code_point(text, next);
    if (next > kMaxQueryBytes) break;
    end = next;
  }
  return text.substr(0, end);
}

std::string build_fts_query(std::string_view text) {
  // Every AND-ed prefix term costs a pass over its matches, and FTS5 joins them pairwise: a
  // pasted page of text would keep the box busy for seconds. A repeated piece adds nothing to
  // the match, and what lies past the bounds is not something a person searches for.
  std::string query;
  std::unordered_set<std::string> seen;
  FtsTokenWalk walk{bounded_query(text)};
  while (seen.size() < kMaxQueryPieces) {
    std::optional<std::string> token = next_fts_token(walk);
    if (!token) break;
    if (!seen.insert(*token).second) continue;
    if (!query.empty()) query += " AND ";
    query += *token;
  }
  return query;
}

namespace {

bool read_id(sqlite3_stmt* row, int column, std::int64_t& out) {
  if (sqlite3_column_count(row) <= column || sqlite3_column_type(row, column) != SQLITE_INTEGER)
    return false;
  out = sqlite3_column_int64(row, column);
  return true;
}

bool read_text(sqlite3_stmt* row, int column, std::string& out) {
  if (sqlite3_column_count(row) <= column || sqlite3_column_type(row, column) != SQLITE_TEXT)
    return false;
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  const std::string_view text(data ? data : "",
                              static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
  if (!platform::is_valid_utf8(text)) return false;
  out.assign(text);
  return true;
}

bool read_real(sqlite3_stmt* row, int column, double& out) {
  if (sqlite3_column_count(row) <= column) return false;
  const int type = sqlite3_column_type(row, column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return false;
  out = sqlite3_column_double(row, column);
  return true;
}

bool read_launched(sqlite3_stmt* row, int column, std::uint32_t& out) {
  std::int64_t value = 0;
  if (!read_id(row, column, value)) return false;
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

bool read_last_used(sqlite3_stmt* row, int column, std::optional<std::int64_t>& out) {
  if (sqlite3_column_count(row) <= column) return false;
  const int type = sqlite3_column_type(row, column);
  if (type == SQLITE_NULL) {
    out.reset();
    return true;
  }
  if (type != SQLITE_INTEGER) return false;
  out = sqlite3_column_int64(row, column);
  return true;
}

bool read_item_columns(sqlite3_stmt* row, SearchResult& r) {
  return read_id(row, 0, r.id) && read_text(row, 1, r.name) && read_text(row, 2, r.path) &&
         read_text(row, 3, r.target) && read_text(row, 4, r.category);
}

// FTS5's bm25 gives better matches more negative values; the answer's score is positive and
// larger for better matches.
double score_from_bm25(double b) {
  return -b > b ? -b : 1.0 / (b + 1.0);
}

using RowMapper = std::optional<SearchResult> (*)(sqlite3_stmt*);

// Keeps the first failure of a request.
void note_failure(Result<void>& status, int code, sqlite3* db) {
  if (!status) return;
  status = Error{sqlite3_errmsg(db), code};
}

// A statement that cannot be prepared: null, and the reason noted.
Statement prepare_noted(sqlite3* db, const char* sql, Result<void>& status) {
  Statement statement = prepare(db, sql);
  if (!statement) note_failure(status, sqlite3_extended_errcode(db), db);
  return statement;
}

// Reads rows until the statement is done. A step error ends the list with what was read so far
// and is logged, so that a failure never passes for "no results".
void read_rows(sqlite3_stmt* statement, RowMapper map, std::vector<SearchResult>& out,
               std::string_view query, Result<void>& status) {
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    if (auto result = map(statement)) out.push_back(*std::move(result));
  }
  if (rc != SQLITE_DONE) {
    sqlite3* db = sqlite3_db_handle(statement);
    log_for(kLogSearch).warn("Search failed (query: {}): {}", query, sqlite3_errmsg(db));
    note_failure(status, rc, db);
  }
}

}  // namespace

std::optional<SearchResult> map_fts_row(sqlite3_stmt* row) {
  SearchResult r;
  double b = 0;
  if (!read_real(row, 5, b)) return std::nullopt;
  r.score = score_from_bm25(b);
  if (!read_item_columns(row, r) || !read_launched(row, 6, r.launched) ||
      !read_last_used(row, 7, r.last_used))
    return std::nullopt;
  return r;
}

std::optional<SearchResult> map_like_row(sqlite3_stmt* row) {
  SearchResult r;
  if (!read_item_columns(row, r) || !read_real(row, 5, r.score) ||
      !read_launched(row, 6, r.launched) || !read_last_used(row, 7, r.last_used))
    return std::nullopt;
  return r;
}

std::optional<SearchResult> map_recent_row(sqlite3_stmt* row) {
  SearchResult r;
  if (!read_item_columns(row, r) || !read_launched(row, 5, r.launched) ||
      !read_last_used(row, 6, r.last_used))
    return std::nullopt;
  r.score = 0.0;
  return r;
}

SearchResponse search_db(sqlite3* db, std::string_view query) {
  SearchResponse response;
  response.results.reserve(4);
  Result<void>& first = response.status;

  // Only whether anything but white space is left decides; the query itself is used as received.
  // What lies past the bound is never searched for, so it cannot make a text one with words.
  std::string_view probe = bounded_query(query);
  const bool has_words = !take_piece(probe).empty();

  if (!has_words) {
    Statement recent = prepare_noted(db, SEARCH_RECENT_SQL, first);
    if (!recent) {
      log_for(kLogSearch).warn("Search prepare failed for empty query");
    } else {
      read_rows(recent.get(), map_recent_row, response.results, bounded_query(query), first);
    }
  } else {
    const std::string match = build_fts_query(query);
    if (Statement fts = prepare_noted(db, SEARCH_FTS_SQL, first)) {
      if (sqlite3_bind_text(fts.get(), 1, match.data(), static_cast<int>(match.size()),
                            SQLITE_TRANSIENT) == SQLITE_OK) {
        read_rows(fts.get(), map_fts_row, response.results, match, first);
      }
    } else if (is_damaged_file_code(first.code())) {
      // A damaged file: nothing more is read from it before the caller has dealt with it.
      log_for(kLogSearch).warn("Search failed (query: {}): {}", match, first.error());
    } else {
      log_for(kLogSearch).warn("FTS prepare failed (query: {}), falling back to LIKE", match);
      const std::string pattern = "%" + std::string(bounded_query(query)) + "%";
      if (Statement like = prepare_noted(db, SEARCH_LIKE_SQL, first)) {
        if (sqlite3_bind_text(like.get(), 1, pattern.data(), static_cast<int>(pattern.size()),
                              SQLITE_TRANSIENT) == SQLITE_OK) {
          read_rows(like.get(), map_like_row, response.results, pattern, first);
        }
      }
    }
  }
  response.total = static_cast<std::uint32_t>(response.results.size());
  return response;
}

SearchResponse search(const AppHandle& app, std::string_view query) {
  Db db = open_db(app);
  SearchResponse response = search_db(db.get(), query);
  if (is_damaged_file_code(response.status.code())) {
    // The index is a cache of its sources: the damaged file is kept aside and emptied, and the
    // answer comes from the fresh index (empty until its build ends).
    db = reopen_damaged_db(app, std::move(db), response.status.error());
    response = search_db(db.get(), query);
  }
  return response;
}

void write_search_response(JsonWriter& out, const SearchResponse& response) {
  out.begin_object();
  out.key("results").begin_array();
  for (const SearchResult& r : response.results) {
    out.begin_object();
    out.key("id").value(r.id);
    out.key("name").value(r.name);
    out.key("path").value(r.path);
    out.key("target").value(r.target);
    out.key("category").value(r.category);
    out.key("score").value(r.score);
    out.key("launched").value(r.launched);
    out.key("last_used");
    if (r.last_used) {
      out.value(*r.last_used);
    } else {
      out.null();
    }
    out.end_object();
  }
  out.end_array();
  out.key("total").value(response.total);
  out.end_object();
}

}  // namespace quivo
