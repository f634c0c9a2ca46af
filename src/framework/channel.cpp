// The command channel: page messages to the command handler, the permission check and the
// framework requests of the event and app groups (the window group's are in window_requests.cpp).
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/log_route.hpp"
#include "framework/pending_reply.hpp"
#include "framework/request_payload.hpp"
#include "framework/runtime.hpp"
#include "framework/window_impl.hpp"

namespace quivo::fw::detail {

namespace {

using nlohmann::json;

// Gives an empty string for a property that is absent or not a string, without converting it: a
// numeric "cmd" therefore ends as a malformed message in handle_message.
std::string string_property(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  const std::unique_ptr<char, GFreeDeleter> text(jsc_value_to_string(value.get()));
  return text ? std::string(text.get()) : std::string();
}

// A call without a payload counts as an empty object. An explicit null stays "null", which is also
// the result when the value has no JSON form.
std::string payload_json(JSCValue* message) {
  GObjectPtr<JSCValue> payload(jsc_value_object_get_property(message, "payload"));
  if (!payload || jsc_value_is_undefined(payload.get())) return "{}";
  const std::unique_ptr<char, GFreeDeleter> text(jsc_value_to_json(payload.get(), 0));
  return text ? std::string(text.get()) : std::string("null");
}

}  // namespace

// Turns one page message into one answer. An "invoke" goes to the program's command handler; a
// "request" passes the permission check and goes on to handle_request.
void Runtime::handle_message(WindowImpl& window, JSCValue* message,
                             WebKitScriptMessageReply* reply) {
  const bool is_object = jsc_value_is_object(message);
  const std::string kind = is_object ? string_property(message, "kind") : std::string();
  const std::string name =
      is_object ? string_property(message, kind == "invoke" ? "cmd" : "name") : std::string();
  // Made before any check, so that each way out has something to answer with. If no copy of the
  // responder ever answers, the last one to go rejects the call with an error that carries this
  // name.
  PageResponder responder(std::make_shared<PendingReply>(weak_from_this(), reply,
                                                         jsc_value_get_context(message), name));
  if (!window.page_is_ours()) {
    responder.reject("Only the application's own pages may call in");
    return;
  }
  if ((kind != "invoke" && kind != "request") || name.empty()) {
    responder.reject(
        "Malformed message: expected {kind: \"invoke\", cmd} or {kind: \"request\", name}");
    return;
  }
  const std::string payload = payload_json(message);

  if (kind == "invoke") {
    bool handled = false;
    try {
      handled = command_handler &&
                command_handler(app(), PageCommand{name, payload, window.label()}, responder);
    } catch (const std::exception& e) {
      logger()->error("Command {} failed: {}", name, e.what());
      responder.reject("Command " + name + " failed: " + e.what());
      return;
    }
    // Has no effect if the handler answered before it returned false, because only the first
    // answer counts. The same holds for the rejection after an exception.
    if (!handled) responder.reject("Command " + name + " not found");
    return;
  }

  // A framework request: the permission check comes before anything else.
  if (!context.permissions || !context.permissions(name, window.label(), origin)) {
    responder.reject("Command " + name + " not allowed by ACL");
    return;
  }
  const std::string_view full(name);
  const std::size_t bar = full.find('|');
  // For "plugin:event|listen" the bar is at 12, so the group is the 5 characters from 7, "event",
  // and the request is the rest from 13, "listen". The prefix itself holds no bar, so once it
  // matches, bar - 7 cannot wrap around.
  if (full.substr(0, 7) != "plugin:" || bar == std::string_view::npos) {
    responder.reject("Command " + name + " not found");
    return;
  }
  PageRequest call{full, full.substr(7, bar - 7), full.substr(bar + 1), payload, window.label()};
  try {
    handle_request(window, call, responder);
  } catch (const std::exception& e) {
    logger()->error("Request {} failed: {}", name, e.what());
    responder.reject("Request " + name + " failed: " + e.what());
  }
}

// The handlers return true when they have taken the request, even if they rejected it or will
// answer later, and false when they do not know it, which is turned into a rejection here.
void Runtime::handle_request(WindowImpl& window, const PageRequest& call,
                             const PageResponder& responder) {
  bool handled = false;
  if (call.group == "event") {
    handled = handle_event_request(window, call, responder);
  } else if (call.group == "window") {
    handled = handle_window_request(window, call, responder);
  } else if (call.group == "app") {
    handled = handle_app_request(call, responder);
  } else {
    // The built-in groups are matched first, so a service that names its group "event", "window"
    // or "app" is never asked. Among services with the same group the first registered one
    // decides, even if it returns false.
    for (auto& service : services) {
      if (service->group() == call.group) {
        handled = service->handle(app(), call, responder);
        break;
      }
    }
  }
  if (!handled) {
    responder.reject("Request " + std::string(call.name) + " is not supported on this platform");
  }
}

bool Runtime::handle_event_request(WindowImpl& window, const PageRequest& call,
                                   const PageResponder& responder) {
  const json payload = payload_object(call.payload);
  const std::string event = string_field(payload, "event");
  // The event name is checked for the four known requests only, so that an unknown one falls
  // through to false and is reported as unsupported, not as lacking a name.
  if (call.request == "listen" || call.request == "unlisten" || call.request == "emit" ||
      call.request == "emit_to") {
    if (event.empty()) {
      responder.reject(std::string(call.name) + " needs an event name");
      return true;
    }
  }
  if (call.request == "listen") {
    // The answer is the listener's id as a JSON number, which the page can send back as "eventId"
    // to unlisten.
    responder.resolve(std::to_string(window.listen(event)));
    // After the answer, so that the page has its handler in place when the event arrives.
    window.deliver_pending(event);
    return true;
  }
  if (call.request == "unlisten") {
    std::optional<std::uint64_t> id;
    // The parser stores non-negative integers as unsigned: 3 is taken, while -1, 3.5 or "3" leave
    // the id empty, and unlisten is then called without one.
    if (auto it = payload.find("eventId"); it != payload.end() && it->is_number_unsigned()) {
      id = it->get<std::uint64_t>();
    }
    window.unlisten(event, id);
    responder.resolve("null");
    return true;
  }
  if (call.request == "emit" || call.request == "emit_to") {
    const auto data = payload.find("payload");
    const std::string data_json = data == payload.end() ? "null" : data->dump();
    std::string target;
    if (call.request == "emit_to") {
      // The target is either a string or an object with a label: "main" and {"label": "main"} both
      // give main. Other types leave it empty and the call is rejected.
      auto it = payload.find("target");
      if (it != payload.end() && it->is_string()) target = it->get<std::string>();
      if (it != payload.end() && it->is_object()) target = string_field(*it, "label");
      if (target.empty()) {
        responder.reject("plugin:event|emit_to needs a target window label");
        return true;
      }
    }
    // The target can be empty only for a plain emit, since emit_to has returned above in that
    // case. The null pointer tells the two apart.
    emit(event, data_json, target.empty() ? nullptr : &target);
    responder.resolve("null");
    return true;
  }
  return false;
}

// The strings are dumped as JSON because an answer must be valid JSON text; a bare name would be
// turned into an error on delivery.
bool Runtime::handle_app_request(const PageRequest& call, const PageResponder& responder) {
  const AppInfo& info = context.info;
  if (call.request == "name") {
    responder.resolve(json(info.name).dump());
  } else if (call.request == "version") {
    responder.resolve(json(info.version).dump());
  } else if (call.request == "identifier") {
    responder.resolve(json(info.identifier).dump());
  } else {
    return false;
  }
  return true;
}

}  // namespace quivo::fw::detail
