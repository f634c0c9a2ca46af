#include "core/strict_json.hpp"

#include <fmt/format.h>

#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <vector>

namespace quivo {
namespace {

constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// How far the parser has read: the iterator it reads through records the furthest byte.
struct Progress {
  const char* furthest;
};

class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, Progress* progress) : at_(at), progress_(progress) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    if (at_ > progress_->furthest) progress_->furthest = at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
    return a.at_ == b.at_;
  }

 private:
  const char* at_;
  Progress* progress_;
};

// Keys seen per open object, and the nesting depth.
class Structure {
 public:
  Result<void> open(bool object) {
    if (depth_ >= kJsonMaxDepth) return Error{std::string(kRecursionLimit)};
    ++depth_;
    if (object) keys_.emplace_back();
    return {};
  }
  void close(bool object) {
    --depth_;
    if (object) keys_.pop_back();
  }
  Result<void> add_key(const std::string& name) {
    if (!keys_.back().insert(name).second) return Error{fmt::format("duplicate field `{}`", name)};
    return {};
  }

 private:
  std::size_t depth_ = 0;
  std::vector<std::unordered_set<std::string>> keys_;
};

// "<description> at line L column C" for reading stopped after the first `consumed` bytes.
std::string at_position(std::string_view text, std::size_t consumed, std::string_view description) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("{} at line {} column {}", description, line, consumed - line_start);
}

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

class SaxAdapter {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  SaxAdapter(std::string_view text, JsonEvents& events, Progress& progress)
      : text_(text), events_(events), progress_(progress) {}

  bool null() { return deliver(events_.null()); }
  bool boolean(bool value) { return deliver(events_.boolean(value)); }
  bool number_integer(number_integer_t value) { return deliver(events_.integer(value), true); }
  bool number_unsigned(number_unsigned_t value) {
    if (value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return deliver(events_.integer(static_cast<std::int64_t>(value)), true);
    }
    return deliver(events_.unsigned_integer(value), true);
  }
  bool number_float(number_float_t value, const string_t&) {
    return deliver(events_.floating(value), true);
  }
  bool string(string_t& value) { return deliver(events_.string(value)); }
  bool binary(binary_t&) { return deliver(Error{"invalid type: bytes"}); }
  bool start_object(std::size_t) {
    if (!deliver(structure_.open(true))) return false;
    return deliver(events_.start_object());
  }
  bool key(string_t& name) {
    if (!deliver(structure_.add_key(name))) return false;
    return deliver(events_.key(name));
  }
  bool end_object() {
    structure_.close(true);
    return deliver(events_.end_object());
  }
  bool start_array(std::size_t) {
    if (!deliver(structure_.open(false))) return false;
    return deliver(events_.start_array());
  }
  bool end_array() {
    structure_.close(false);
    return deliver(events_.end_array());
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: <the reader's words>"
    std::string_view what = ex.what();
    const std::size_t at = what.find("column ");
    const std::size_t colon = at == std::string_view::npos ? at : what.find(": ", at);
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
    return deliver(Error{std::string(what)});
  }

  const std::string& error() const { return error_; }

 private:
  bool deliver(const Result<void>& step, bool number = false) {
    if (step) return true;
    std::size_t consumed = static_cast<std::size_t>(progress_.furthest - text_.data());
    // A number ends where the parser sees the first byte after it, which it has read already.
    if (number && consumed > 0 && !is_number_byte(text_[consumed - 1])) --consumed;
    error_ = at_position(text_, consumed, step.error());
    return false;
  }

  std::string_view text_;
  JsonEvents& events_;
  Progress& progress_;
  Structure structure_;
  std::string error_;
};

Result<void> replay(const nlohmann::json& value, JsonEvents& events, std::size_t depth) {
  using value_t = nlohmann::json::value_t;
  switch (value.type()) {
    case value_t::null:
      return events.null();
    case value_t::boolean:
      return events.boolean(value.get<bool>());
    case value_t::number_integer:
      return events.integer(value.get<std::int64_t>());
    case value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return events.integer(static_cast<std::int64_t>(number));
      }
      return events.unsigned_integer(number);
    }
    case value_t::number_float:
      return events.floating(value.get<double>());
    case value_t::string: {
      std::string copy = value.get<std::string>();
      return events.string(copy);
    }
    case value_t::object: {
      if (depth >= kJsonMaxDepth) return Error{std::string(kRecursionLimit)};
      if (auto e = events.start_object(); !e) return e;
      for (const auto& [name, member] : value.items()) {
        std::string copy = name;
        if (auto e = events.key(copy); !e) return e;
        if (auto e = replay(member, events, depth + 1); !e) return e;
      }
      return events.end_object();
    }
    case value_t::array: {
      if (depth >= kJsonMaxDepth) return Error{std::string(kRecursionLimit)};
      if (auto e = events.start_array(); !e) return e;
      for (const auto& element : value) {
        if (auto e = replay(element, events, depth + 1); !e) return e;
      }
      return events.end_array();
    }
    default:
      return Error{"invalid type: bytes"};
  }
}

}  // namespace

Result<void> read_json_text(std::string_view text, JsonEvents& events) {
  // The parser would skip a byte-order mark; a file that begins with one is not JSON text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return Error{"expected value at line 1 column 1"};
  Progress progress{text.data()};
  SaxAdapter adapter(text, events, progress);
  const CountingIterator first(text.data(), &progress);
  const CountingIterator last(text.data() + text.size(), &progress);
  if (!nlohmann::json::sax_parse(first, last, &adapter)) return Error{adapter.error()};
  // The parser takes a NUL byte for the end of the input. Inside a value it fails there, but
  // after a whole value it stops as if the text ended: whatever follows would be dropped unread,
  // and the next save would overwrite it. The text goes on, so it is not one JSON value.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return Error{at_position(text, nul + 1, "unexpected NUL byte; expected end of input")};
  }
  return {};
}

Result<void> replay_json_value(const nlohmann::json& value, JsonEvents& events) {
  return replay(value, events, 0);
}

}  // namespace quivo
