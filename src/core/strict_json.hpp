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

// Receives the values of one JSON text in document order. Each event succeeds to go on, or fails
// with the description of why the value cannot be read (reading then stops).
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  virtual Result<void> null() = 0;
  virtual Result<void> boolean(bool value) = 0;
  virtual Result<void> integer(std::int64_t value) = 0;
  virtual Result<void> unsigned_integer(std::uint64_t value) = 0;  // above the int64 range
  virtual Result<void> floating(double value) = 0;
  virtual Result<void> string(std::string& value) = 0;
  virtual Result<void> start_object() = 0;
  virtual Result<void> key(std::string& name) = 0;
  virtual Result<void> end_object() = 0;
  virtual Result<void> start_array() = 0;
  virtual Result<void> end_array() = 0;
};

// Reads `text` into `events`.
Result<void> read_json_text(std::string_view text, JsonEvents& events);

// Replays an already parsed value as events, with the same depth limit; errors carry no position.
Result<void> replay_json_value(const nlohmann::json& value, JsonEvents& events);

}  // namespace quivo
