/*
 * Reads page payloads so that malformed JSON or a field of the wrong type becomes an empty object
 * or string instead of an exception, and turns a Result into the page's answer.
 */
#include "framework/request_payload.hpp"

namespace quivo::fw::detail {

nlohmann::json payload_object(std::string_view text) {
  // With exceptions off, bad text parses to a discarded value, which is not an object.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  return value.is_object() ? value : nlohmann::json::object();
}

std::string string_field(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void answer_status(const PageResponder& responder, const Result<void>& status) {
  if (status) {
    responder.resolve("null");
  } else {
    responder.reject(status.error());
  }
}

}  // namespace quivo::fw::detail
