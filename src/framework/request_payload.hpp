// What the handlers of framework requests share: reading a request's JSON payload the one way
// every group reads it, and answering with a Result. Internal to the framework.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "framework/types.hpp"

namespace quivo::fw::detail {

// The payload as a JSON object. Anything else (an array, a string, a number, null, text that is
// not JSON) reads as an empty object: it names nothing.
nlohmann::json payload_object(std::string_view text);

// The text at `key` when `object` is an object holding a string there, else "".
std::string string_field(const nlohmann::json& object, const char* key);

// Resolves with null, or rejects with the error text.
void answer_status(const PageResponder& responder, const Result<void>& status);

}  // namespace quivo::fw::detail
