#include "framework/reply.hpp"

#include <nlohmann/json.hpp>

#include "framework/core.hpp"
#include "framework/log.hpp"

namespace quivo::fw {

void Responder::resolve(std::string json) const {
  reply_->answer(true, std::move(json));
}
void Responder::reject(std::string message) const {
  reply_->answer(false, std::move(message));
}
bool Responder::answered() const {
  return reply_->answered();
}

namespace detail {

Reply::Reply(std::weak_ptr<Core> core, WebKitScriptMessageReply* reply, JSCContext* context,
             std::string call_name)
    : core_(std::move(core)), target_{reply, context}, call_name_(std::move(call_name)) {}

Reply::~Reply() {
  if (!answered_.load()) answer(false, "Command " + call_name_ + " did not answer");
}

void Reply::answer(bool ok, std::string text) {
  if (answered_.exchange(true)) return;
  auto core = core_.lock();
  if (!core) return;  // the application is gone; so is the page
  if (core->on_main_thread()) {
    deliver(target_, ok, text);
    return;
  }
  // Off the main thread: WebKit objects may only be touched there. When the loop has ended the
  // page is gone too and the two references are left to the process's end.
  core->post([target = target_, ok, text = std::move(text)] { deliver(target, ok, text); });
}

void Reply::deliver(Target target, bool ok, const std::string& text) {
  if (ok) {
    // The answer crosses to the page as its JSON text, which the page's bridge parses. Building
    // the value here instead costs milliseconds for a list of results: the engine makes every
    // object in this process and then copies the whole graph to the page's process.
    if (nlohmann::json::accept(text)) {
      JSCValue* value = jsc_value_new_string(target.context, text.c_str());
      webkit_script_message_reply_return_value(target.reply, value);
      g_object_unref(value);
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
