// A responder that records the answers it gets.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/commands.hpp"

namespace quivo::test {

struct Answer {
  bool ok = false;
  std::string json;
};

class RecordingResponder final : public Responder {
 public:
  explicit RecordingResponder(std::shared_ptr<std::vector<Answer>> answers)
      : answers_(std::move(answers)) {}
  void resolve(std::string json) override { answers_->push_back({true, std::move(json)}); }
  void reject(std::string json) override { answers_->push_back({false, std::move(json)}); }

 private:
  std::shared_ptr<std::vector<Answer>> answers_;
};

// Sends one request through invoke_handler.
struct Invocation {
  bool handled = false;
  std::vector<Answer> answers;
};

inline Invocation invoke(const AppHandle& app, std::string command, InvokePayload payload) {
  auto answers = std::make_shared<std::vector<Answer>>();
  InvokeRequest request;
  request.command = std::move(command);
  request.payload = std::move(payload);
  request.responder = std::make_unique<RecordingResponder>(answers);
  request.app = app;
  Invocation result;
  result.handled = invoke_handler_entry(std::move(request));
  result.answers = *answers;
  return result;
}

}  // namespace quivo::test
