// A small streaming JSON writer: compact (the command answers) or pretty with two-space
// indentation (config.json). Writes straight into one text buffer without building a tree.
// Texts must be valid UTF-8; they are written as UTF-8 with the standard escapes.
// Hand-written on purpose: the answers go straight into one growing buffer, and a JSON library's
// tree (nlohmann/json) would build and copy every value once more before writing it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quivo {

class JsonWriter {
 public:
  explicit JsonWriter(bool pretty = false, std::size_t capacity = 128);

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(bool flag);
  JsonWriter& value(std::int64_t number);
  JsonWriter& value(std::uint64_t number);
  JsonWriter& value(std::int32_t number) { return value(static_cast<std::int64_t>(number)); }
  JsonWriter& value(std::uint32_t number) { return value(static_cast<std::uint64_t>(number)); }
  JsonWriter& value(double number);  // not finite: null
  JsonWriter& null();

  // A list of texts.
  JsonWriter& value(const std::vector<std::string>& texts);

  const std::string& text() const& { return out_; }
  std::string text() && { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();

  std::string out_;
  bool pretty_;
  // Per open container: whether it has members yet.
  std::vector<bool> has_members_;
  bool after_key_ = false;
};

// `text` as a JSON string literal.
std::string json_quote(std::string_view text);

}  // namespace quivo
