// Building the application (Builder) and running its event loop (EventLoop).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string_view>

#include "framework/app.hpp"
#include "framework/log_route.hpp"
#include "framework/runtime.hpp"
#include "framework/tray_impl.hpp"
#include "framework/web_environment.hpp"
#include "framework/window_impl.hpp"

namespace quivo::fw {

namespace {

// Compares ASCII ranges directly, so the result does not depend on the C locale as std::isalpha
// would.
bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// A URI scheme: a letter, then letters, digits, "+", "-" or ".".
bool valid_scheme(std::string_view scheme) {
  // The empty test comes first because front() on an empty view is undefined. "my-app" passes;
  // "2app" fails on its first character and "my_app" on the underscore.
  if (scheme.empty() || !ascii_letter(scheme.front())) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return ascii_letter(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

// A JavaScript identifier of ASCII characters, so that scripts can name it as it is.
bool valid_identifier(std::string_view name) {
  // "$app1" and "_x" pass; "1app" fails on its leading digit and "my-app" on the hyphen.
  if (name.empty() || ascii_digit(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return ascii_letter(c) || ascii_digit(c) || c == '_' || c == '$';
  });
}

}  // namespace

// Collects what the chained calls register until build moves it into the Runtime. Those calls
// return the builder and so cannot report a failure; they note it in errors, which build looks at
// first.
struct Builder::Parts {
  std::vector<std::unique_ptr<Service>> services;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  std::vector<std::string> errors;
  SetupHook setup;
  CommandHandler command;
  WindowEventHandler window_event;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
// The special members are defined here, where Parts is complete, because unique_ptr needs the full
// type to delete it. A moved-from builder holds no Parts and must not be used until it is assigned
// again.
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

// The type is the key, so there is one value per type. On a duplicate, emplace keeps the first
// value, and the noted error makes build fail.
Builder& Builder::manage_state(std::type_index type, std::shared_ptr<void> value) {
  if (!parts_->states.emplace(type, std::move(value)).second) {
    parts_->errors.push_back(std::string("a shared state of type ") + type.name() +
                             " is registered twice");
  }
  return *this;
}

// Keeps a single hook: a later call replaces the earlier one, as it does for on_command and
// on_window_event.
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

// Checks the input before it touches GTK, then moves the parts into a new Runtime. The parts stay
// in the builder until the display checks have passed, so a failed build loses no registration,
// and a noted error makes later builds fail too.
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
  // Installed before GTK starts, so that what GTK logs while it initialises already reaches the
  // framework's logger.
  detail::route_glib_log();
  // GDK reads the allowed backends when it opens the display, so this has to come before
  // gtk_init_check.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    return Error{"cannot open the X display (is DISPLAY set?)"};
  }
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return Error{"the display is not X11"};

  auto runtime = std::make_shared<detail::Runtime>();
  // The building thread becomes the main thread: EventLoop::run refuses any other, and answers
  // given on other threads are posted to it.
  runtime->main_thread = std::this_thread::get_id();
  runtime->context = std::move(context);
  runtime->services = std::move(parts_->services);
  runtime->states = std::move(parts_->states);
  runtime->setup_hook = std::move(parts_->setup);
  runtime->command_handler = std::move(parts_->command);
  runtime->window_event_handler = std::move(parts_->window_event);
  // Refers to the runtime's copy, since the context argument has been moved from by now.
  const AppInfo& info = runtime->context.info;
  runtime->origin = info.scheme + "://localhost";
  // The bridge goes first in the list, so that the scripts of the services, added after it, can
  // rely on it.
  runtime->page_scripts.push_back(detail::bridge_script(info));
  for (const auto& service : runtime->services) {
    for (auto& script : service->page_scripts(info.bridge)) {
      runtime->page_scripts.push_back(std::move(script));
    }
  }
  if (const auto& icon = runtime->context.default_window_icon; icon && icon->width > 0) {
    if (const auto pixbuf = detail::pixbuf_from_image(*icon)) {
      gtk_window_set_default_icon(pixbuf.get());
    }
  }
  // Leaves the builder with empty parts rather than moved-from ones, so that further calls on it
  // start afresh.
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

// Returns 1 without entering the loop when the thread or the state is wrong; otherwise the exit
// code comes from the Runtime.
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
  // Looked at only once the loop has returned, so a restart requested while it runs takes effect
  // after it has ended.
  if (runtime_->restart_requested) detail::restart_process();
  return code;
}

}  // namespace quivo::fw
