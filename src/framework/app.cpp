// The public handles of the application and its windows: App and Window. Each call is carried out
// on the main thread (Runtime::call).
#include "framework/app.hpp"

#include <gdk/gdkx.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "framework/runtime.hpp"
#include "framework/window_impl.hpp"

namespace quivo::fw {

// ---------------------------------------------------------------------------------------------
// App

namespace {

// Only absolute paths count: a relative or empty variable is treated as unset and HOME is used
// instead. With XDG_CONFIG_HOME=/x and identifier "app" the result is /x/app; without it, and with
// HOME=/home/u, it is /home/u/.config/app. The empty identifier is refused first, since the path
// would otherwise be the shared base folder itself.
Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback,
                                      const std::string& identifier) {
  if (identifier.empty()) return Error{"the application has no identifier"};
  const char* value = std::getenv(variable);
  if (value && *value == '/') return std::filesystem::path(value) / identifier;
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return Error{std::string("neither ") + variable + " nor HOME is set"};
  return std::filesystem::path(home) / fallback / identifier;
}

// Checks the syntax without building a value or throwing; both emit functions call it on the
// caller's thread, before anything is handed to the main thread.
bool valid_json(std::string_view text) {
  return nlohmann::json::accept(text);
}

}  // namespace

const AppInfo& App::info() const {
  return runtime_->context.info;
}

Result<std::filesystem::path> App::config_dir() const {
  return xdg_dir("XDG_CONFIG_HOME", ".config", runtime_->context.info.identifier);
}

Result<std::filesystem::path> App::data_dir() const {
  return xdg_dir("XDG_DATA_HOME", ".local/share", runtime_->context.info.identifier);
}

// The type is erased here and restored by the static cast in state<T>(), which is right only
// because manage<T> files the value under the same typeid(T).
std::shared_ptr<void> App::state_of(std::type_index type) const {
  auto it = runtime_->states.find(type);
  return it == runtime_->states.end() ? nullptr : it->second;
}

// A call that fails, as after the end of the loop, also reads as "no such window". The handle
// holds just the label, so the window may be gone by the time the handle is used; its operations
// then return an error.
std::optional<Window> App::window(std::string_view label) const {
  auto found =
      runtime_->call([&]() -> Result<bool> { return runtime_->find_window(label) != nullptr; });
  if (!found || !*found) return std::nullopt;
  return Window(runtime_, std::string(label));
}

// The labels are copied on the main thread, so the map is not walked while that thread changes it.
// If the call fails the list is empty.
std::vector<Window> App::windows() const {
  auto labels = runtime_->call([&]() -> Result<std::vector<std::string>> {
    std::vector<std::string> all;
    for (const auto& entry : runtime_->windows) all.push_back(entry.first);
    return all;
  });
  std::vector<Window> result;
  if (labels) {
    for (auto& label : *labels) result.emplace_back(runtime_, std::move(label));
  }
  return result;
}

// The runtime's own window object stays on the main thread; only success or the failure comes
// back, and the handle finds the window again by its label.
Result<Window> App::create_window(const WindowDefinition& definition) const {
  auto created = runtime_->call([&]() -> Result<void> {
    auto window = runtime_->create_window(definition);
    if (!window) return window.failure();
    return {};
  });
  if (!created) return created.failure();
  return Window(runtime_, definition.label);
}

Result<void> App::emit(std::string_view event, std::string_view payload_json) const {
  if (!valid_json(payload_json))
    return Error{"the payload of event " + std::string(event) + " is not JSON"};
  return runtime_->call([&]() -> Result<void> {
    runtime_->emit(event, payload_json, nullptr);
    return {};
  });
}

// Goes through a Window handle, so a label without a window is an error here, while emit to all
// windows has no such case.
Result<void> App::emit_to(std::string_view label, std::string_view event,
                          std::string_view payload_json) const {
  return Window(runtime_, std::string(label)).emit(event, payload_json);
}

// Listeners add up and none is replaced. The handler is captured by reference and moved on the
// main thread, which works because the call waits. A failed call is dropped silently, and the
// handler is then not added.
void App::on_menu_event(MenuEventHandler handler) const {
  (void)runtime_->call([&]() -> Result<void> {
    runtime_->menu_listeners.push_back(std::move(handler));
    return {};
  });
}

// Bypasses Runtime::call, which would wait for the main thread.
void App::exit(int code) const {
  runtime_->request_exit(code);
}

bool App::on_main_thread() const {
  return runtime_->on_main_thread();
}

void App::note_user_request() const {
  (void)runtime_->call([runtime = runtime_.get()]() -> Result<void> {
    // Any realized toplevel will do: it listens for the property change the server time comes with.
    for (const auto& entry : runtime->windows) {
      // The GdkWindow is null until the widget is realized, and the server time can be asked only
      // of an X11 window; other entries are passed over. If none fits, last_input_time keeps its
      // old value.
      GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(entry.second->gtk()));
      if (window != nullptr && GDK_IS_X11_WINDOW(window)) {
        runtime->last_input_time = gdk_x11_get_server_time(window);
        break;
      }
    }
    return {};
  });
}

// ---------------------------------------------------------------------------------------------
// Window

namespace {

// Shared path of the Window operations: finds the window by label and runs fn on it in one
// main-thread step, so the reference is used right after the lookup and is not kept. fn must
// return a Result, because the same type R also carries the error for a missing window.
template <class F>
auto with_window(const std::shared_ptr<detail::Runtime>& runtime, const std::string& label,
                 F&& fn) {
  using R = decltype(fn(std::declval<detail::WindowImpl&>()));
  return runtime->call([&]() -> R {
    detail::WindowImpl* window = runtime->find_window(label);
    if (!window) return Error{"window " + label + " does not exist"};
    return fn(*window);
  });
}

}  // namespace

Result<bool> Window::is_visible() const {
  return with_window(runtime_, label_,
                     [](detail::WindowImpl& w) -> Result<bool> { return w.is_visible(); });
}

Result<void> Window::show() const {
  return with_window(runtime_, label_, [](detail::WindowImpl& w) -> Result<void> {
    w.show();
    return {};
  });
}

Result<void> Window::hide() const {
  return with_window(runtime_, label_, [](detail::WindowImpl& w) -> Result<void> {
    w.hide();
    return {};
  });
}

// Success means that the window exists and the request was passed on, not that the focus has
// moved.
Result<void> Window::set_focus() const {
  return with_window(runtime_, label_, [](detail::WindowImpl& w) -> Result<void> {
    w.set_focus();
    return {};
  });
}

Result<void> Window::center() const {
  return with_window(runtime_, label_, [](detail::WindowImpl& w) -> Result<void> {
    w.center();
    return {};
  });
}

// The lookup serves only to report a missing window; the request itself goes to the runtime by
// label. The answer is success even when the window-event handler vetoes the closing.
Result<void> Window::close() const {
  return with_window(runtime_, label_, [this](detail::WindowImpl&) -> Result<void> {
    runtime_->request_close(label_);
    return {};
  });
}

Result<void> Window::emit(std::string_view event, std::string_view payload_json) const {
  if (!valid_json(payload_json))
    return Error{"the payload of event " + std::string(event) + " is not JSON"};
  return with_window(runtime_, label_, [&](detail::WindowImpl& w) -> Result<void> {
    w.emit(event, payload_json);
    return {};
  });
}

// The callback is moved out of the caller's parameter while the caller waits. It is dropped
// without being run when the window does not exist.
Result<void> Window::when_page_ready(std::function<void()> callback) const {
  return with_window(runtime_, label_, [&](detail::WindowImpl& w) -> Result<void> {
    w.when_page_ready(std::move(callback));
    return {};
  });
}

// A window not yet realized gives a success holding 0; only a missing window or a failed call is
// an error.
Result<std::uint64_t> Window::native_id() const {
  return with_window(runtime_, label_,
                     [](detail::WindowImpl& w) -> Result<std::uint64_t> { return w.x_id(); });
}

}  // namespace quivo::fw
