// Strict reading of JSON text into a record reader: exactly one value with white space around it,
// no byte-order mark, no key twice in one object, at most 128 levels of nesting. Errors read
// "<description> at line L column C", L and C (both from 1; C counts bytes) where reading stopped.
// The record reader receives the values as events (nlohmann/json's SAX parser underneath).
// Kept beside the library on purpose: the error texts of the stored files are fixed, word for word
// and with their positions, and nlohmann/json's own exceptions say something else.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quivo {

inline constexpr std::size_t kJsonMaxDepth = 128;

// Receives the values of one JSON text in document order. Each event returns an empty string to
// go on, or the description of why the value cannot be read (reading then stops).
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  virtual std::string null() = 0;
  virtual std::string boolean(bool value) = 0;
  virtual std::string integer(std::int64_t value) = 0;
  virtual std::string unsigned_integer(std::uint64_t value) = 0;  // above the int64 range
  virtual std::string floating(double value) = 0;
  virtual std::string string(std::string& value) = 0;
  virtual std::string start_object() = 0;
  virtual std::string key(std::string& name) = 0;
  virtual std::string end_object() = 0;
  virtual std::string start_array() = 0;
  virtual std::string end_array() = 0;
};

// Reads `text` into `events`.
Result<void> read_json_text(std::string_view text, JsonEvents& events);

// Replays an already parsed value as events, with the same depth limit; errors carry no position.
Result<void> replay_json_value(const nlohmann::json& value, JsonEvents& events);

}  // namespace quivo
