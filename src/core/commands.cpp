/*
 * Turns a request's payload into typed arguments, and a command's outcome into the JSON its
 * responder sends. The CommandCall decoders pass the command name and payload to free functions,
 * which share one key lookup and one wording for refusals. Answers go the other way: results
 * resolve the request and errors reject it. invoke_handler joins both halves by wrapping the
 * request for the command table.
 */
#include "core/commands.hpp"

#include <fmt/format.h>

#include <limits>

#include "core/command_call.hpp"
#include "core/json_mismatch.hpp"
#include "core/json_writer.hpp"

namespace quivo {
namespace {

// For command "search" and key "query" the text starts "invalid args `query` for command `search`:
// ", followed by the reason.
Error refuse(std::string_view command, std::string_view key, std::string_view reason) {
  return Error{fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason)};
}

// The value under `key`, or the refusal of a missing key or a bytes payload.
Result<const nlohmann::json*> lookup(std::string_view command, std::string_view key,
                                     const InvokePayload& payload) {
  // Tested first because std::get below throws on a payload that holds bytes.
  if (std::holds_alternative<IpcBytes>(payload)) {
    return refuse(command, key,
                  fmt::format("command {} expected a value for key {} but the IPC call used a "
                              "bytes payload",
                              command, key));
  }
  const nlohmann::json& object = std::get<nlohmann::json>(payload);
  // A payload that is not an object, such as an array, is refused as a missing key. A key present
  // with the value null counts as found, and the decoder then judges its type.
  if (object.is_object()) {
    auto it = object.find(key);
    // Points into the payload, so it is valid only as long as the payload is; the decoders use it
    // before they return.
    if (it != object.end()) return &*it;
  }
  return refuse(command, key, fmt::format("command {} missing required key {}", command, key));
}

}  // namespace

Result<std::string> decode_text_arg(std::string_view command, std::string_view key,
                                    const InvokePayload& payload) {
  const auto found = lookup(command, key, payload);
  if (!found) return found.failure();
  // The first star opens the Result, the second follows the pointer.
  const nlohmann::json& value = **found;
  if (!value.is_string()) {
    return refuse(command, key,
                  json_mismatch::invalid_type(json_mismatch::describe(value), "a string"));
  }
  return value.get<std::string>();
}

Result<std::int64_t> decode_integer_arg(std::string_view command, std::string_view key,
                                        const InvokePayload& payload) {
  const auto found = lookup(command, key, payload);
  if (!found) return found.failure();
  const nlohmann::json& value = **found;
  // The library's parser stores non-negative integers as unsigned and is_number_integer() accepts
  // both kinds, so a parsed -5 is taken here and a 7 goes on to the range check.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // 9223372036854775807 still fits; one more is refused as an invalid value, since the cast
    // would turn it negative. A number with a fraction part, even 1.0, is neither kind and ends in
    // the type refusal.
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(number);
    }
    return refuse(command, key,
                  json_mismatch::invalid_value(json_mismatch::unsigned_integer(number), "i64"));
  }
  return refuse(command, key, json_mismatch::invalid_type(json_mismatch::describe(value), "i64"));
}

Result<GeneralConfig> decode_general_config_arg(std::string_view command, std::string_view key,
                                                const InvokePayload& payload) {
  const auto found = lookup(command, key, payload);
  if (!found) return found.failure();
  auto general = deserialize_general_config(**found);
  // The deserializer's own error becomes the reason, so the page also learns which command and
  // argument it concerns.
  if (!general) return refuse(command, key, general.error());
  return general;
}

Result<Shortcuts> decode_shortcuts_arg(std::string_view command, std::string_view key,
                                       const InvokePayload& payload) {
  const auto found = lookup(command, key, payload);
  if (!found) return found.failure();
  auto shortcuts = deserialize_shortcuts(**found);
  if (!shortcuts) return refuse(command, key, shortcuts.error());
  return shortcuts;
}

std::string write_save_result(const SaveResult& result) {
  JsonWriter out;
  out.begin_object();
  out.key("ok").value(result.ok);
  // The key is left out, not written as null, when nothing failed: the answer is then just
  // {"ok":true} for a successful save.
  if (result.failed) out.key("failed").value(*result.failed);
  out.end_object();
  return std::move(out).text();
}

// Only an error in `outcome` rejects. A SaveResult whose ok is false still resolves, and the page
// must read the flag.
void reply_save_result(Responder& responder, const Result<SaveResult>& outcome) {
  if (outcome) {
    responder.resolve(write_save_result(*outcome));
  } else {
    responder.reject(json_quote(outcome.error()));
  }
}

std::string command_not_found_text(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

// --- one call -----------------------------------------------------------------------------------

Result<std::string> CommandCall::text(std::string_view key) const {
  return decode_text_arg(request_.command, key, request_.payload);
}

Result<std::int64_t> CommandCall::integer(std::string_view key) const {
  return decode_integer_arg(request_.command, key, request_.payload);
}

Result<GeneralConfig> CommandCall::general_config(std::string_view key) const {
  return decode_general_config_arg(request_.command, key, request_.payload);
}

Result<Shortcuts> CommandCall::shortcuts(std::string_view key) const {
  return decode_shortcuts_arg(request_.command, key, request_.payload);
}

void CommandCall::answer_json(std::string json) {
  request_.responder->resolve(std::move(json));
}

void CommandCall::answer_null() {
  // Already JSON, so it is not quoted; json_quote would make it a string.
  request_.responder->resolve("null");
}

void CommandCall::answer_text(std::string_view text) {
  request_.responder->resolve(json_quote(text));
}

void CommandCall::fail(std::string_view error_text) {
  // Quoted because a rejection carries JSON as well, and an error text may contain quotes or line
  // breaks.
  request_.responder->reject(json_quote(error_text));
}

void CommandCall::answer_save(const Result<SaveResult>& outcome) {
  reply_save_result(*request_.responder, outcome);
}

// --- the handler ------------------------------------------------------------------------------

bool invoke_handler(InvokeRequest request) {
  // The call refers to this function's own copy of the request, so a command body must not keep
  // the call after it returns. On false no body has run and nothing has been answered.
  CommandCall call(request);
  return dispatch_command(call);
}

bool invoke_handler_entry(InvokeRequest request) {
  return invoke_handler(std::move(request));
}

}  // namespace quivo
