// The command layer: the only way from the pages to the back end. The framework hands every
// request (a command name, a JSON payload, a responder) to invoke_handler, which selects the
// command by its exact name, decodes its arguments, runs its body and answers exactly once.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "core/app_handle.hpp"
#include "core/config.hpp"

namespace quivo {

// A raw byte payload, which the channel can deliver but no command that reads arguments accepts.
using IpcBytes = std::vector<std::uint8_t>;
using InvokePayload = std::variant<nlohmann::json, IpcBytes>;

// The channel back to the calling page. Exactly one of the two is called per answered request.
class Responder {
 public:
  virtual ~Responder() = default;
  // Success: the answer's JSON text.
  virtual void resolve(std::string json) = 0;
  // Failure: a JSON value, for this command set always a JSON string holding the error text.
  virtual void reject(std::string json) = 0;
};

struct InvokeRequest {
  std::string command;
  InvokePayload payload = nlohmann::json::object();
  std::unique_ptr<Responder> responder;
  AppHandle app;
};

// True for every name of the command set: the request has then been answered exactly once (also
// when its arguments were refused). False for any other name: nothing was answered, and the
// framework rejects the call with "Command {} not found".
bool invoke_handler(InvokeRequest request);

// The callable the framework stores; passes the request on.
bool invoke_handler_entry(InvokeRequest request);

// "Command {} not found", the text for a name outside the command set.
std::string command_not_found_text(std::string_view command);

// The answer of save_general and save_shortcuts; a setting that did not take is reported in it.
struct SaveResult {
  bool ok = true;
  std::optional<std::vector<std::string>> failed;  // written only when present, even when empty

  friend bool operator==(const SaveResult&, const SaveResult&) = default;
};

// {"ok":true} / {"ok":false,"failed":[...]}.
std::string write_save_result(const SaveResult& result);

// Answers with the written SaveResult, or fails with the error text unchanged.
void reply_save_result(Responder& responder, const Result<SaveResult>& outcome);

// The argument decoders. Each looks `key` up in the payload object; when it is missing or cannot
// be read, the error is the whole answer text "invalid args `KEY` for command `COMMAND`: REASON".
Result<std::string> decode_text_arg(std::string_view command, std::string_view key,
                                    const InvokePayload& payload);
Result<std::int64_t> decode_integer_arg(std::string_view command, std::string_view key,
                                        const InvokePayload& payload);
Result<GeneralConfig> decode_general_config_arg(std::string_view command, std::string_view key,
                                                const InvokePayload& payload);
Result<Shortcuts> decode_shortcuts_arg(std::string_view command, std::string_view key,
                                       const InvokePayload& payload);

}  // namespace quivo
