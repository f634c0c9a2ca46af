#include "core/commands.hpp"

#include <fmt/format.h>

#include <limits>

#include "core/command_call.hpp"
#include "core/json_mismatch.hpp"
#include "core/json_writer.hpp"

namespace quivo {
namespace {

[[noreturn]] void refuse(std::string_view command, std::string_view key, std::string_view reason) {
  throw ArgumentError(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

// The value under `key`, or the refusal of a missing key or a bytes payload.
const nlohmann::json& lookup(std::string_view command, std::string_view key,
                             const InvokePayload& payload) {
  if (std::holds_alternative<IpcBytes>(payload)) {
    refuse(command, key,
           fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                       "payload",
                       command, key));
  }
  const nlohmann::json& object = std::get<nlohmann::json>(payload);
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end()) return *it;
  }
  refuse(command, key, fmt::format("command {} missing required key {}", command, key));
}

}  // namespace

std::string decode_text_arg(std::string_view command, std::string_view key,
                            const InvokePayload& payload) {
  const nlohmann::json& value = lookup(command, key, payload);
  if (!value.is_string()) {
    refuse(command, key, json_mismatch::invalid_type(json_mismatch::describe(value), "a string"));
  }
  return value.get<std::string>();
}

std::int64_t decode_integer_arg(std::string_view command, std::string_view key,
                                const InvokePayload& payload) {
  const nlohmann::json& value = lookup(command, key, payload);
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(number);
    }
    refuse(command, key,
           json_mismatch::invalid_value(json_mismatch::unsigned_integer(number), "i64"));
  }
  refuse(command, key, json_mismatch::invalid_type(json_mismatch::describe(value), "i64"));
}

GeneralConfig decode_general_config_arg(std::string_view command, std::string_view key,
                                        const InvokePayload& payload) {
  const nlohmann::json& value = lookup(command, key, payload);
  auto general = deserialize_general_config(value);
  if (!general) refuse(command, key, general.error());
  return *std::move(general);
}

Shortcuts decode_shortcuts_arg(std::string_view command, std::string_view key,
                               const InvokePayload& payload) {
  const nlohmann::json& value = lookup(command, key, payload);
  auto shortcuts = deserialize_shortcuts(value);
  if (!shortcuts) refuse(command, key, shortcuts.error());
  return *std::move(shortcuts);
}

std::string write_save_result(const SaveResult& result) {
  JsonWriter out;
  out.begin_object();
  out.key("ok").value(result.ok);
  if (result.failed) out.key("failed").value(*result.failed);
  out.end_object();
  return std::move(out).text();
}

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

std::string CommandCall::text(std::string_view key) const {
  return decode_text_arg(request_.command, key, request_.payload);
}

std::int64_t CommandCall::integer(std::string_view key) const {
  return decode_integer_arg(request_.command, key, request_.payload);
}

GeneralConfig CommandCall::general_config(std::string_view key) const {
  return decode_general_config_arg(request_.command, key, request_.payload);
}

Shortcuts CommandCall::shortcuts(std::string_view key) const {
  return decode_shortcuts_arg(request_.command, key, request_.payload);
}

void CommandCall::answer_json(std::string json) {
  request_.responder->resolve(std::move(json));
}

void CommandCall::answer_null() {
  request_.responder->resolve("null");
}

void CommandCall::answer_text(std::string_view text) {
  request_.responder->resolve(json_quote(text));
}

void CommandCall::fail(std::string_view error_text) {
  request_.responder->reject(json_quote(error_text));
}

void CommandCall::answer_save(const Result<SaveResult>& outcome) {
  reply_save_result(*request_.responder, outcome);
}

// --- the handler ------------------------------------------------------------------------------

bool invoke_handler(InvokeRequest request) {
  CommandCall call(request);
  try {
    return dispatch_command(call);
  } catch (const ArgumentError& refused) {
    call.fail(refused.what());
    return true;
  }
}

bool invoke_handler_entry(InvokeRequest request) {
  return invoke_handler(std::move(request));
}

}  // namespace quivo
