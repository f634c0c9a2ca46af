/*
 * Writes JSON from left to right into one string, with commas, line breaks and indentation worked
 * out from a small state: a stack with one flag per open container, and a flag for a key that
 * waits for its value. Keys, values and opening brackets first go through before_value, which
 * settles the separator, and then append their own text. The caller must keep the order: a key
 * before each value in an object, and an end call for each begin call.
 */
#include "core/json_writer.hpp"

#include <charconv>
#include <cmath>

#include "platform/utf8.hpp"

namespace quivo {
namespace {

// Appends the quotes as well as the text. Ill-formed input is mended and passed in again, which
// ends after one step because the mended copy is valid.
void append_escaped(std::string& out, std::string_view text) {
  // JSON text is UTF-8: an ill-formed sequence is written as U+FFFD rather than passed on.
  if (!platform::is_valid_utf8(text)) {
    const std::string mended = platform::utf8_lossy(text);
    append_escaped(out, mended);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would pass
    // for control characters below 0x20; as unsigned they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_escaped(out, text);
  return out;
}

JsonWriter::JsonWriter(bool pretty, std::size_t capacity) : pretty_(pretty) {
  out_.reserve(capacity);
}

void JsonWriter::newline_indent() {
  out_.push_back('\n');
  out_.append(has_members_.size() * 2, ' ');
}

// For {"a":1,"b":2}, key "a" finds the flag false and sets it, value 1 only clears after_key_, and
// key "b" finds the flag true and writes the comma. A top-level value has no container and gets no
// separator.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;
  if (has_members_.back()) out_.push_back(',');
  has_members_.back() = true;
  if (pretty_) newline_indent();
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  has_members_.push_back(false);
  return *this;
}

// Needs an open container, as back() on an empty stack is undefined. The pop comes before
// newline_indent so that the bracket lines up with the parent's level; an empty object stays {} in
// pretty mode too.
JsonWriter& JsonWriter::end_object() {
  const bool had_members = has_members_.back();
  has_members_.pop_back();
  if (pretty_ && had_members) newline_indent();
  out_.push_back('}');
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  has_members_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  const bool had_members = has_members_.back();
  has_members_.pop_back();
  if (pretty_ && had_members) newline_indent();
  out_.push_back(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  append_escaped(out_, name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  before_value();
  append_escaped(out_, text);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
  before_value();
  char buffer[24];
  // The longest 64-bit integer takes 20 characters, so the buffer is large enough and the error
  // code needs no check.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  out_.append(buffer, end);
  return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t number) {
  before_value();
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  out_.append(buffer, end);
  return *this;
}

JsonWriter& JsonWriter::value(double number) {
  // Must come before before_value: null() calls it too, and a second call would write an extra
  // comma inside an array.
  if (!std::isfinite(number)) return null();
  before_value();
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
  std::string_view written(buffer, static_cast<std::size_t>(end - buffer));
  out_ += written;
  // Keep a real a real: 1 is written as 1.0.
  if (written.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(const std::vector<std::string>& texts) {
  begin_array();
  for (const auto& text : texts) value(std::string_view(text));
  return end_array();
}

}  // namespace quivo
