// The command channel: page messages to the command handler, the permission check and the
// framework requests of the event, window and app groups.
#include <nlohmann/json.hpp>
#include <string>

#include "framework/log_route.hpp"
#include "framework/pending_reply.hpp"
#include "framework/runtime.hpp"
#include "framework/window_impl.hpp"

namespace quivo::fw::detail {

namespace {

using nlohmann::json;

std::string string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  if (value) g_object_unref(value);
  return text;
}

std::string payload_json(JSCValue* message) {
  JSCValue* payload = jsc_value_object_get_property(message, "payload");
  std::string text = "{}";
  if (payload && !jsc_value_is_undefined(payload)) {
    char* raw = jsc_value_to_json(payload, 0);
    text = raw ? raw : "null";
    g_free(raw);
  }
  if (payload) g_object_unref(payload);
  return text;
}

json parse_payload(std::string_view text) {
  json value = json::parse(text, nullptr, false);
  return value.is_discarded() ? json::object() : value;
}

std::string string_field(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void Runtime::handle_message(WindowImpl& window, JSCValue* message,
                             WebKitScriptMessageReply* reply) {
  const bool is_object = jsc_value_is_object(message);
  const std::string kind = is_object ? string_property(message, "kind") : std::string();
  const std::string name =
      is_object ? string_property(message, kind == "invoke" ? "cmd" : "name") : std::string();
  auto* js_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  PageResponder responder(std::make_shared<PendingReply>(
      weak_from_this(), webkit_script_message_reply_ref(reply), js_context, name));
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
  const json payload = parse_payload(call.payload);
  const std::string event = string_field(payload, "event");
  if (call.request == "listen" || call.request == "unlisten" || call.request == "emit" ||
      call.request == "emit_to") {
    if (event.empty()) {
      responder.reject(std::string(call.name) + " needs an event name");
      return true;
    }
  }
  if (call.request == "listen") {
    responder.resolve(std::to_string(window.listen(event)));
    // After the answer, so that the page has its handler in place when the event arrives.
    window.deliver_pending(event);
    return true;
  }
  if (call.request == "unlisten") {
    std::optional<std::uint64_t> id;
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
      auto it = payload.find("target");
      if (it != payload.end() && it->is_string()) target = it->get<std::string>();
      if (it != payload.end() && it->is_object()) target = string_field(*it, "label");
      if (target.empty()) {
        responder.reject("plugin:event|emit_to needs a target window label");
        return true;
      }
    }
    emit(event, data_json, target.empty() ? nullptr : &target);
    responder.resolve("null");
    return true;
  }
  return false;
}

bool Runtime::handle_window_request(WindowImpl& caller, const PageRequest& call,
                                    const PageResponder& responder) {
  const json payload = parse_payload(call.payload);
  std::string label = string_field(payload, "label");
  if (label.empty()) label = caller.label();
  const std::string_view r = call.request;

  if (r == "get_all_windows") {
    json labels = json::array();
    for (const auto& entry : windows) labels.push_back(entry.first);
    responder.resolve(labels.dump());
    return true;
  }
  WindowImpl* window = find_window(label);
  const auto answer = [&](const json& value) { responder.resolve(value.dump()); };
  const auto done = [&] { responder.resolve("null"); };
  const bool known = r == "show" || r == "hide" || r == "close" || r == "center" ||
                     r == "set_focus" || r == "is_visible" || r == "is_focused" ||
                     r == "is_decorated" || r == "is_resizable" || r == "is_always_on_top" ||
                     r == "is_closable" || r == "is_maximizable" || r == "is_minimizable" ||
                     r == "is_enabled" || r == "is_maximized" || r == "is_minimized" ||
                     r == "is_fullscreen" || r == "title" || r == "inner_size" ||
                     r == "outer_size" || r == "scale_factor" || r == "set_always_on_top";
  if (!known) return false;
  if (!window) {
    responder.reject("window " + label + " does not exist");
    return true;
  }
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window->gtk()));
  const GdkWindowState state = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};

  if (r == "show") {
    window->show();
    done();
  } else if (r == "hide") {
    window->hide();
    done();
  } else if (r == "close") {
    WindowEvent event(WindowEventKind::CloseRequested);
    dispatch_window_event(label, event);
    if (!event.close_prevented()) close_window(label);
    done();
  } else if (r == "center") {
    window->center();
    done();
  } else if (r == "set_focus") {
    window->set_focus();
    done();
  } else if (r == "is_visible") {
    answer(window->is_visible());
  } else if (r == "is_focused") {
    answer(window->is_focused());
  } else if (r == "is_decorated") {
    answer(window->definition().decorations);
  } else if (r == "is_resizable") {
    answer(window->definition().resizable);
  } else if (r == "is_always_on_top") {
    answer(window->definition().always_on_top);
  } else if (r == "is_closable" || r == "is_maximizable" || r == "is_minimizable" ||
             r == "is_enabled") {
    answer(true);
  } else if (r == "is_maximized") {
    answer((state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  } else if (r == "is_minimized") {
    answer((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  } else if (r == "is_fullscreen") {
    answer((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  } else if (r == "title") {
    const char* title = gtk_window_get_title(window->gtk());
    answer(title ? title : "");
  } else if (r == "inner_size" || r == "outer_size") {
    const Size size = window->inner_size();
    const int scale = window->scale_factor();
    int width = size.width * scale;
    int height = size.height * scale;
    if (r == "outer_size" && gdk_window && gtk_widget_get_mapped(GTK_WIDGET(window->gtk()))) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk_window, &frame);
      width = frame.width * scale;
      height = frame.height * scale;
    }
    answer(json{{"width", width}, {"height", height}});
  } else if (r == "scale_factor") {
    answer(window->scale_factor());
  } else if (r == "set_always_on_top") {
    auto it = payload.find("value");
    if (it == payload.end() || !it->is_boolean()) {
      responder.reject("plugin:window|set_always_on_top needs a boolean value");
    } else {
      window->set_always_on_top(it->get<bool>());
      done();
    }
  }
  return true;
}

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
