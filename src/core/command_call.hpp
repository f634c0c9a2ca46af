// One request on its way through the command table: the arguments it decodes and the answer it
// sends. Each method that answers may be called once per request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/commands.hpp"

namespace quivo {

class CommandCall {
 public:
  explicit CommandCall(InvokeRequest& request) : request_(request) {}

  std::string_view name() const { return request_.command; }
  const AppHandle& app() const { return request_.app; }
  AppState& state() const { return *request_.app.state; }

  // Argument decoders; a refused argument's error is the text the body fails the request with.
  Result<std::string> text(std::string_view key) const;
  Result<std::int64_t> integer(std::string_view key) const;
  Result<GeneralConfig> general_config(std::string_view key) const;
  Result<Shortcuts> shortcuts(std::string_view key) const;

  // Answers: a value already written as compact JSON, JSON null, a JSON string, an error text, a
  // save outcome.
  void answer_json(std::string json);
  void answer_null();
  void answer_text(std::string_view text);
  void fail(std::string_view error_text);
  void answer_save(const Result<SaveResult>& outcome);

 private:
  InvokeRequest& request_;
};

// The command table: runs the body of `call.name()` and answers; false when the name has no body
// here (the name is then outside the command set).
bool dispatch_command(CommandCall& call);

}  // namespace quivo
