/*
 * Builds error texts for JSON input in two steps: one group of functions turns the value found
 * into a phrase, the other sets a phrase, a length or a field name into a full sentence. describe
 * picks the phrase by the type the value holds, and its result fits the `unexpected` argument of
 * invalid_type and invalid_value. Nothing here keeps state or escapes the texts it is given.
 */
#include "core/json_mismatch.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace quivo::json_mismatch {

std::string null_value() {
  return "null";
}
std::string boolean(bool value) {
  return fmt::format("boolean `{}`", value);
}
std::string integer(std::int64_t value) {
  return fmt::format("integer `{}`", value);
}
std::string unsigned_integer(std::uint64_t value) {
  return fmt::format("integer `{}`", value);
}

// Uses the shortest digits that read back as the same double, and adds ".0" where they would look
// like an integer: 2.0 comes out as "2" and becomes "2.0", while "1e+20" has an "e" and stays.
// Infinities and NaN leave first, since "inf" would otherwise become "inf.0".
std::string floating(double value) {
  if (!std::isfinite(value)) return fmt::format("floating point `{}`", value);
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return fmt::format("floating point `{}`", text);
}

std::string string(std::string_view value) {
  return fmt::format("string \"{}\"", value);
}
std::string sequence() {
  return "sequence";
}
std::string map() {
  return "map";
}

std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return null_value();
    case nlohmann::json::value_t::boolean:
      return boolean(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return integer(value.get<std::int64_t>());
    // Read as unsigned because values above the int64 maximum fit only here.
    case nlohmann::json::value_t::number_unsigned:
      return unsigned_integer(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return floating(value.get<double>());
    case nlohmann::json::value_t::string:
      return string(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      return sequence();
    case nlohmann::json::value_t::object:
      return map();
    default:
      // Binary values end up here, and so does the discarded type.
      return "bytes";
  }
}

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected, expected);
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", unexpected, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view field) {
  return fmt::format("missing field `{}`", field);
}

std::string duplicate_field(std::string_view field) {
  return fmt::format("duplicate field `{}`", field);
}

}  // namespace quivo::json_mismatch
