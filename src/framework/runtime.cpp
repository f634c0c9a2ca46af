#include "framework/runtime.hpp"

#include <gdk/gdkx.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "framework/log_route.hpp"
#include "framework/shortcuts.hpp"
#include "framework/tray_impl.hpp"
#include "framework/web_environment.hpp"
#include "framework/window_impl.hpp"

namespace quivo::fw {

namespace detail {

Runtime::~Runtime() {
  if (loop_) g_main_loop_unref(loop_);
}

bool Runtime::post(std::function<void()> task, std::function<void()> cancel) {
  {
    std::lock_guard lock(queue_mutex_);
    if (state_.load() != LoopState::Ended) {
      queue_.push_back(Task{std::move(task), std::move(cancel)});
      if (state_.load() == LoopState::Running && drain_source_ == 0) {
        drain_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, this, nullptr);
      }
      return true;
    }
  }
  if (cancel) cancel();
  return false;
}

gboolean Runtime::drain_queue(gpointer self) {
  auto* runtime = static_cast<Runtime*>(self);
  std::deque<Task> tasks;
  {
    std::lock_guard lock(runtime->queue_mutex_);
    runtime->drain_source_ = 0;
    tasks.swap(runtime->queue_);
  }
  for (Task& task : tasks) {
    try {
      task.run();
    } catch (const std::exception& e) {
      logger()->error("A task on the main thread failed: {}", e.what());
    }
  }
  return G_SOURCE_REMOVE;
}

void Runtime::end_queue() {
  std::deque<Task> tasks;
  {
    std::lock_guard lock(queue_mutex_);
    state_.store(LoopState::Ended);
    if (drain_source_ != 0) g_source_remove(drain_source_);
    drain_source_ = 0;
    tasks.swap(queue_);
  }
  for (Task& task : tasks) {
    if (task.cancel) task.cancel();
  }
}

int Runtime::run(RunEventHandler handler) {
  run_handler = std::move(handler);
  loop_ = g_main_loop_new(nullptr, FALSE);
  {
    std::lock_guard lock(queue_mutex_);
    state_.store(LoopState::Running);
    // Readiness first, then whatever other threads queued before the loop ran.
    queue_.push_front(Task{[this] { on_ready(); }, {}});
    drain_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, this, nullptr);
  }
  g_main_loop_run(loop_);
  end_queue();
  if (run_handler) run_handler(app(), RunEvent{RunEventKind::Exit, exit_code_});
  release_all();
  // Let GTK finish what the destruction queued (unmaps, the web processes' ends).
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  return exit_code_;
}

void Runtime::on_ready() {
  for (const WindowDefinition& definition : context.windows) {
    auto created = create_window(definition, true);
    if (!created) {
      logger()->error("Failed to create window {}: {}", definition.label, created.error());
      exit_code_ = 1;
      g_main_loop_quit(loop_);
      return;
    }
  }
  web_processes_started();
  for (auto& service : services) service->setup(app());
  if (setup_hook) {
    Result<void> status;
    try {
      status = setup_hook(app());
    } catch (const std::exception& e) {
      status = Error{e.what()};
    }
    if (!status) {
      logger()->error("Set-up failed: {}", status.error());
      exit_code_ = 1;
      g_main_loop_quit(loop_);
      return;
    }
  }
  if (run_handler) run_handler(app(), RunEvent{RunEventKind::Ready, 0});
}

void Runtime::request_exit(int code) {
  if (state_.load() == LoopState::Ended) {
    logger()->error("Exit requested with code {} after the event loop ended; ending the process",
                    code);
    flush_logs();
    std::_Exit(code);
  }
  // Always through the queue, also on the main thread: the request takes effect after the
  // handler that made it has returned, and after the Ready event when made during set-up.
  auto exit_now = [self = shared_from_this(), code] {
    if (self->run_handler) {
      self->run_handler(self->app(), RunEvent{RunEventKind::ExitRequested, code});
    }
    self->exit_code_ = code;
    g_main_loop_quit(self->loop_);
  };
  // When the loop ends before the request ran, it ends the process as above.
  post(exit_now, [self = shared_from_this(), code] { self->request_exit(code); });
}

void Runtime::release_all() {
  for (auto& service : services) {
    try {
      service->shutdown();
    } catch (const std::exception& e) {
      logger()->warn("A service failed to shut down: {}", e.what());
    }
  }
  trays.clear();
  // Destroyed one by one; each gets its Destroyed event.
  while (!windows.empty()) {
    auto node = windows.extract(windows.begin());
    const std::string label = node.key();
    node.mapped().reset();
    WindowEvent event(WindowEventKind::Destroyed);
    dispatch_window_event(label, event);
  }
  menu_listeners.clear();
  web_context.reset();
}

WindowImpl* Runtime::find_window(std::string_view label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

bool Runtime::is_own_uri(std::string_view uri) const {
  return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin &&
         uri[origin.size()] == '/';
}

TrayImpl* Runtime::find_tray(std::string_view id) {
  auto it = trays.find(id);
  return it == trays.end() ? nullptr : it->second.get();
}

Result<WindowImpl*> Runtime::create_window(const WindowDefinition& definition, bool prepare) {
  if (find_window(definition.label)) {
    return Error{"a window labelled " + definition.label + " exists already"};
  }
  if (!web_context) web_context = make_web_context(*this);
  auto created = WindowImpl::create(*this, definition, prepare);
  if (!created) return created;
  WindowImpl* window = *created;
  windows.emplace(definition.label, std::unique_ptr<WindowImpl>(window));
  if (definition.visible) {
    window->show();
    if (definition.focus) window->set_focus();
  }
  return window;
}

void Runtime::close_window(std::string_view label) {
  auto it = windows.find(label);
  if (it == windows.end()) return;
  std::shared_ptr<WindowImpl> doomed(it->second.release());
  windows.erase(it);
  doomed->hide();
  // Destroyed once the signal or page message that closed it has returned.
  auto destroy = [self = shared_from_this(), doomed, name = std::string(label)]() mutable {
    doomed.reset();
    WindowEvent event(WindowEventKind::Destroyed);
    self->dispatch_window_event(name, event);
  };
  post(destroy, destroy);
}

void Runtime::request_close(std::string_view label) {
  WindowEvent event(WindowEventKind::CloseRequested);
  dispatch_window_event(label, event);
  if (!event.close_prevented()) close_window(label);
}

void Runtime::dispatch_window_event(std::string_view label, WindowEvent& event) {
  if (!window_event_handler) return;
  try {
    window_event_handler(Window(shared_from_this(), std::string(label)), event);
  } catch (const std::exception& e) {
    logger()->error("The window-event handler failed: {}", e.what());
  }
}

void Runtime::deliver_menu_event(const std::string& id) {
  const auto listeners = menu_listeners;  // a listener may add another
  for (const auto& listener : listeners) {
    try {
      listener(app(), MenuEvent{id});
    } catch (const std::exception& e) {
      logger()->error("A menu-event listener failed: {}", e.what());
    }
  }
}

HotkeyGrabber* Runtime::hotkeys() {
  for (auto& service : services) {
    if (auto* shortcuts = dynamic_cast<GlobalShortcutService*>(service.get())) {
      return &shortcuts->grabber();
    }
  }
  return nullptr;
}

std::uint32_t Runtime::input_time() const {
  const std::uint32_t now = gtk_get_current_event_time();
  return now != GDK_CURRENT_TIME ? now : last_input_time;
}

void Runtime::emit(std::string_view event, std::string_view payload_json, const std::string* only) {
  for (auto& [label, window] : windows) {
    if (only && label != *only) continue;
    window->emit(event, payload_json);
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// App

namespace {

Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback,
                                      const std::string& identifier) {
  if (identifier.empty()) return Error{"the application has no identifier"};
  const char* value = std::getenv(variable);
  if (value && *value == '/') return std::filesystem::path(value) / identifier;
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return Error{std::string("neither ") + variable + " nor HOME is set"};
  return std::filesystem::path(home) / fallback / identifier;
}

bool valid_json(std::string_view text) {
  return nlohmann::json::accept(text);
}

bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// A URI scheme: a letter, then letters, digits, "+", "-" or ".".
bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !ascii_letter(scheme.front())) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return ascii_letter(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

// A JavaScript identifier of ASCII characters, so that scripts can name it as it is.
bool valid_identifier(std::string_view name) {
  if (name.empty() || ascii_digit(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return ascii_letter(c) || ascii_digit(c) || c == '_' || c == '$';
  });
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

std::shared_ptr<void> App::state_of(std::type_index type) const {
  auto it = runtime_->states.find(type);
  return it == runtime_->states.end() ? nullptr : it->second;
}

std::optional<Window> App::window(std::string_view label) const {
  auto found =
      runtime_->call([&]() -> Result<bool> { return runtime_->find_window(label) != nullptr; });
  if (!found || !*found) return std::nullopt;
  return Window(runtime_, std::string(label));
}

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

Result<Window> App::create_window(const WindowDefinition& definition) const {
  auto created = runtime_->call([&]() -> Result<void> {
    auto window = runtime_->create_window(definition);
    if (!window) return Error{window.error()};
    return {};
  });
  if (!created) return Error{created.error()};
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

Result<void> App::emit_to(std::string_view label, std::string_view event,
                          std::string_view payload_json) const {
  return Window(runtime_, std::string(label)).emit(event, payload_json);
}

void App::on_menu_event(MenuEventHandler handler) const {
  (void)runtime_->call([&]() -> Result<void> {
    runtime_->menu_listeners.push_back(std::move(handler));
    return {};
  });
}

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

Result<std::uint64_t> Window::native_id() const {
  return with_window(runtime_, label_,
                     [](detail::WindowImpl& w) -> Result<std::uint64_t> { return w.x_id(); });
}

// ---------------------------------------------------------------------------------------------
// Builder and EventLoop

struct Builder::Parts {
  std::vector<std::unique_ptr<Service>> services;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  std::vector<std::string> errors;
  SetupHook setup;
  CommandHandler command;
  WindowEventHandler window_event;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::service(std::unique_ptr<Service> service) {
  if (!service) {
    parts_->errors.emplace_back("a service is missing");
  } else {
    parts_->services.push_back(std::move(service));
  }
  return *this;
}

Builder& Builder::manage_state(std::type_index type, std::shared_ptr<void> value) {
  if (!parts_->states.emplace(type, std::move(value)).second) {
    parts_->errors.push_back(std::string("a shared state of type ") + type.name() +
                             " is registered twice");
  }
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}

Builder& Builder::on_command(CommandHandler handler) {
  parts_->command = std::move(handler);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  parts_->window_event = std::move(handler);
  return *this;
}

Result<EventLoop> Builder::build(Context context) {
  if (!parts_->errors.empty()) return Error{parts_->errors.front()};
  for (const auto& definition : context.windows) {
    if (definition.label.empty()) return Error{"a window definition has no label"};
  }
  if (!valid_scheme(context.info.scheme)) {
    return Error{"the application info names no valid scheme for its pages"};
  }
  if (!valid_identifier(context.info.bridge)) {
    return Error{"the application info names no valid bridge object for its pages"};
  }
  detail::quiet_web_processes();
  detail::route_glib_log();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    return Error{"cannot open the X display (is DISPLAY set?)"};
  }
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return Error{"the display is not X11"};

  auto runtime = std::make_shared<detail::Runtime>();
  runtime->main_thread = std::this_thread::get_id();
  runtime->context = std::move(context);
  runtime->services = std::move(parts_->services);
  runtime->states = std::move(parts_->states);
  runtime->setup_hook = std::move(parts_->setup);
  runtime->command_handler = std::move(parts_->command);
  runtime->window_event_handler = std::move(parts_->window_event);
  const AppInfo& info = runtime->context.info;
  runtime->origin = info.scheme + "://localhost";
  runtime->page_scripts.push_back(detail::bridge_script(info));
  for (const auto& service : runtime->services) {
    for (auto& script : service->page_scripts(info.bridge)) {
      runtime->page_scripts.push_back(std::move(script));
    }
  }
  if (const auto& icon = runtime->context.default_window_icon; icon && icon->width > 0) {
    if (GdkPixbuf* pixbuf = detail::pixbuf_from_image(*icon)) {
      gtk_window_set_default_icon(pixbuf);
      g_object_unref(pixbuf);
    }
  }
  parts_ = std::make_unique<Parts>();
  return EventLoop(std::move(runtime));
}

EventLoop::EventLoop(std::shared_ptr<detail::Runtime> runtime) : runtime_(std::move(runtime)) {}
EventLoop::EventLoop(EventLoop&&) noexcept = default;
EventLoop& EventLoop::operator=(EventLoop&&) noexcept = default;
EventLoop::~EventLoop() = default;

App EventLoop::handle() const {
  return App(runtime_);
}

int EventLoop::run(RunEventHandler on_run_event) {
  if (!runtime_->on_main_thread()) {
    detail::logger()->error("EventLoop::run must be called on the thread that built it");
    return 1;
  }
  if (runtime_->state() != detail::LoopState::Built) {
    detail::logger()->error("EventLoop::run was called twice");
    return 1;
  }
  const int code = runtime_->run(std::move(on_run_event));
  if (runtime_->restart_requested) detail::restart_process();
  return code;
}

}  // namespace quivo::fw
