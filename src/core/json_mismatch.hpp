// Descriptions of JSON values that a reader did not expect, for error texts such as
// "invalid type: integer `5`, expected a string".
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace quivo::json_mismatch {

std::string null_value();                 // null
std::string boolean(bool value);          // boolean `true`
std::string integer(std::int64_t value);  // integer `-1`
std::string unsigned_integer(std::uint64_t value);
std::string floating(double value);          // floating point `1.5`
std::string string(std::string_view value);  // string "abc"
std::string sequence();                      // sequence
std::string map();                           // map

// The description of any JSON value.
std::string describe(const nlohmann::json& value);

std::string invalid_type(std::string_view unexpected, std::string_view expected);
std::string invalid_value(std::string_view unexpected, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);

}  // namespace quivo::json_mismatch
