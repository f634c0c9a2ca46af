#include "framework/pending_reply.hpp"

#include <nlohmann/json.hpp>

#include "framework/log_route.hpp"
#include "framework/runtime.hpp"

namespace quivo::fw {

void PageResponder::resolve(std::string json) const {
  reply_->answer(true, std::move(json));
}
void PageResponder::reject(std::string message) const {
  reply_->answer(false, std::move(message));
}
bool PageResponder::answered() const {
  return reply_->answered();
}

namespace detail {

PendingReply::PendingReply(std::weak_ptr<Runtime> runtime, WebKitScriptMessageReply* reply,
                           JSCContext* context, std::string call_name)
    : runtime_(std::move(runtime)),
      target_{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))},
      call_name_(std::move(call_name)) {}

PendingReply::~PendingReply() {
  if (!answered_.load()) answer(false, "Command " + call_name_ + " did not answer");
}

void PendingReply::answer(bool ok, std::string text) {
  if (answered_.exchange(true)) return;
  auto runtime = runtime_.lock();
  if (!runtime) return;  // the application is gone; so is the page
  if (runtime->on_main_thread()) {
    deliver(target_, ok, text);
    return;
  }
  // Off the main thread: WebKit objects may only be touched there. When the loop has ended the
  // page is gone too and the two references are left to the process's end.
  runtime->post([target = target_, ok, text = std::move(text)] { deliver(target, ok, text); });
}

void PendingReply::deliver(Target target, bool ok, const std::string& text) {
  if (ok) {
    // The answer crosses to the page as its JSON text, which the page's bridge parses. Building
    // the value here instead costs milliseconds for a list of results: the engine makes every
    // object in this process and then copies the whole graph to the page's process.
    if (nlohmann::json::accept(text)) {
      const GObjectPtr<JSCValue> value(jsc_value_new_string(target.context, text.c_str()));
      webkit_script_message_reply_return_value(target.reply, value.get());
    } else {
      logger()->warn("A command answered text that is not JSON");
      webkit_script_message_reply_return_error_message(target.reply,
                                                       "The answer is not valid JSON");
    }
  } else {
    webkit_script_message_reply_return_error_message(target.reply, text.c_str());
  }
  webkit_script_message_reply_unref(target.reply);
  g_object_unref(target.context);
}

}  // namespace detail
}  // namespace quivo::fw
