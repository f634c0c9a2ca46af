// One pending answer to a page's call (the state behind Responder).
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

namespace quivo::fw::detail {

class Core;

class Reply {
 public:
  // Takes over one reference of `reply` and of `context`; `call_name` is used in the error text
  // sent when nobody answers.
  Reply(std::weak_ptr<Core> core, WebKitScriptMessageReply* reply, JSCContext* context,
        std::string call_name);
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  // The first call wins; any thread.
  void answer(bool ok, std::string text);
  bool answered() const { return answered_.load(); }

 private:
  struct Target {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };
  static void deliver(Target target, bool ok, const std::string& text);

  std::weak_ptr<Core> core_;
  Target target_;
  std::string call_name_;
  std::atomic<bool> answered_{false};
};

}  // namespace quivo::fw::detail
