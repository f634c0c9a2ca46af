// The framework requests of the window group ("plugin:window|REQUEST"), as one table.
#include <gdk/gdk.h>

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/request_payload.hpp"
#include "framework/runtime.hpp"
#include "framework/window_impl.hpp"

namespace quivo::fw::detail {

namespace {

using nlohmann::json;

// One window request as a handler of the table sees it.
struct WindowCall {
  // The references point at arguments and locals of Runtime::handle_window_request, so a handler
  // must use them before it returns and keep none of them.
  Runtime& runtime;
  WindowImpl* window;  // the window the payload's label names (else the caller); null for a
                       // request of the whole group
  const std::string& label;
  const json& payload;
  const PageResponder& responder;

  // The responder is given JSON text, so a request without a result resolves with the literal
  // null.
  void done() const { responder.resolve("null"); }
  void answer(const json& value) const { responder.resolve(value.dump()); }
  GdkWindow* gdk_window() const { return gtk_widget_get_window(GTK_WIDGET(window->gtk())); }
  // A window that has no GdkWindow counts as being in none of the states.
  bool in_state(GdkWindowState flag) const {
    GdkWindow* gdk = gdk_window();
    return gdk && (gdk_window_get_state(gdk) & flag) != 0;
  }
};

// The size in physical pixels: the page's area, or with the window manager's frame once mapped.
json physical_size(const WindowCall& c, bool outer) {
  // GTK reports sizes in logical pixels, hence the factor: 400 by 300 at scale factor 2 is
  // answered as 800 by 600.
  const Size size = c.window->inner_size();
  const int scale = c.window->scale_factor();
  int width = size.width * scale;
  int height = size.height * scale;
  GdkWindow* gdk = c.gdk_window();
  // Until the window is mapped, the outer size is answered as the inner one. The frame extents are
  // in logical pixels too, and they replace both values rather than add to them.
  if (outer && gdk && gtk_widget_get_mapped(GTK_WIDGET(c.window->gtk()))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    width = frame.width * scale;
    height = frame.height * scale;
  }
  return json{{"width", width}, {"height", height}};
}

struct WindowRequest {
  std::string_view name;
  // With false here the handler gets a null window, so it must not use the window or the helpers
  // that go through it.
  bool on_window;  // needs the window the payload names: it must exist
  void (*run)(const WindowCall& call);
};

constexpr WindowRequest kWindowRequests[] = {
    {"get_all_windows", false,
     [](const WindowCall& c) {
       // Made an array from the start: a default json value would be answered as null, not [],
       // when there are no windows.
       json labels = json::array();
       for (const auto& entry : c.runtime.windows) labels.push_back(entry.first);
       c.answer(labels);
     }},
    {"show", true,
     [](const WindowCall& c) {
       // The mapping may be put off until the window manager has let go of the window. The answer
       // does not wait for that, and is_visible already gives true meanwhile.
       c.window->show();
       c.done();
     }},
    {"hide", true,
     [](const WindowCall& c) {
       c.window->hide();
       c.done();
     }},
    {"close", true,
     [](const WindowCall& c) {
       // The window may go with this call, so c.window is not touched afterwards. The label is a
       // string of handle_window_request, not the window's own.
       c.runtime.request_close(c.label);
       c.done();
     }},
    {"center", true,
     [](const WindowCall& c) {
       c.window->center();
       c.done();
     }},
    {"set_focus", true,
     [](const WindowCall& c) {
       c.window->set_focus();
       c.done();
     }},
    {"is_visible", true, [](const WindowCall& c) { c.answer(c.window->is_visible()); }},
    {"is_focused", true, [](const WindowCall& c) { c.answer(c.window->is_focused()); }},
    {"is_decorated", true,
     [](const WindowCall& c) { c.answer(c.window->definition().decorations); }},
    {"is_resizable", true, [](const WindowCall& c) { c.answer(c.window->definition().resizable); }},
    {"is_always_on_top", true,
     [](const WindowCall& c) { c.answer(c.window->definition().always_on_top); }},
    {"is_closable", true, [](const WindowCall& c) { c.answer(true); }},
    {"is_maximizable", true, [](const WindowCall& c) { c.answer(true); }},
    {"is_minimizable", true, [](const WindowCall& c) { c.answer(true); }},
    {"is_enabled", true, [](const WindowCall& c) { c.answer(true); }},
    {"is_maximized", true,
     [](const WindowCall& c) { c.answer(c.in_state(GDK_WINDOW_STATE_MAXIMIZED)); }},
    {"is_minimized", true,
     [](const WindowCall& c) { c.answer(c.in_state(GDK_WINDOW_STATE_ICONIFIED)); }},
    {"is_fullscreen", true,
     [](const WindowCall& c) { c.answer(c.in_state(GDK_WINDOW_STATE_FULLSCREEN)); }},
    {"title", true,
     [](const WindowCall& c) {
       // GTK gives null for a window without a title, and a json string cannot be built from a
       // null pointer.
       const char* title = gtk_window_get_title(c.window->gtk());
       c.answer(title ? title : "");
     }},
    {"inner_size", true, [](const WindowCall& c) { c.answer(physical_size(c, false)); }},
    {"outer_size", true, [](const WindowCall& c) { c.answer(physical_size(c, true)); }},
    {"scale_factor", true, [](const WindowCall& c) { c.answer(c.window->scale_factor()); }},
    {"set_always_on_top", true,
     [](const WindowCall& c) {
       auto it = c.payload.find("value");
       // get<bool> throws on other types, so a value of 1 or "true" is rejected first.
       if (it == c.payload.end() || !it->is_boolean()) {
         c.responder.reject("plugin:window|set_always_on_top needs a boolean value");
         return;
       }
       // This also updates the definition, from which is_always_on_top answers.
       c.window->set_always_on_top(it->get<bool>());
       c.done();
     }},
};

}  // namespace

// False means only that the table has no such request, and the responder is then untouched. True
// means it has been answered, be it with a rejection.
bool Runtime::handle_window_request(WindowImpl& caller, const PageRequest& call,
                                    const PageResponder& responder) {
  const auto* request =
      std::find_if(std::begin(kWindowRequests), std::end(kWindowRequests),
                   [&](const WindowRequest& each) { return each.name == call.request; });
  if (request == std::end(kWindowRequests)) return false;
  const json payload = payload_object(call.payload);
  std::string label = string_field(payload, "label");
  // Without a label the request is about the calling window: a call from "main" acts on "main",
  // one that names "box" acts on "box".
  if (label.empty()) label = caller.label();
  WindowImpl* window = nullptr;
  if (request->on_window) {
    window = find_window(label);
    if (!window) {
      responder.reject("window " + label + " does not exist");
      return true;
    }
  }
  request->run(WindowCall{*this, window, label, payload, responder});
  return true;
}

}  // namespace quivo::fw::detail
