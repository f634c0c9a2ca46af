// One pending answer to a page's call (the state behind PageResponder): WebKit's reply is answered
// once and on the main thread, while a PageResponder is copied and may answer from any thread, or
// not at all. Internal to the framework.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

namespace quivo::fw::detail {

class Runtime;

class PendingReply {
 public:
  // Keeps a reference of `reply` and of `context` until the answer is delivered; `call_name` is
  // used in the error text sent when nobody answers.
  PendingReply(std::weak_ptr<Runtime> runtime, WebKitScriptMessageReply* reply, JSCContext* context,
               std::string call_name);
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply();

  // The first call wins; any thread.
  void answer(bool ok, std::string text);
  bool answered() const { return answered_.load(); }

 private:
  // Plain references, released by deliver: WebKit's objects may be released on the main thread
  // only, and the answer may be given on any thread. An answer the ended loop never delivers
  // leaves them to the process's end.
  struct Target {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };
  static void deliver(Target target, bool ok, const std::string& text);

  std::weak_ptr<Runtime> runtime_;
  Target target_;
  std::string call_name_;
  std::atomic<bool> answered_{false};
};

}  // namespace quivo::fw::detail
