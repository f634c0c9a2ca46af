// The application framework: builder, application handle, windows by label, tray icon, global
// shortcuts and the event loop. Built on GTK 3, WebKitGTK 4.1 and X11; this header needs neither.
// Hand-written because those libraries give windows, web views and a script-message channel but
// no application model over them (windows by label, a command channel behind a permission check,
// services, run events); this is that model, and no more of it than the program uses.
//
// Threads: the loop runs on the thread that called Builder::build (the main thread). Every handle
// (App, Window, TrayIcon, GlobalShortcuts) is cheap to copy and usable from any thread: a call made
// on another thread is carried out on the main thread, in the order of the calls, and waits for
// its answer; after the loop has ended such calls fail with an error. App::exit never waits.
// Calls made from another thread before run() has started wait until the loop runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "common/result.hpp"
#include "framework/logging.hpp"
#include "framework/services.hpp"
#include "framework/types.hpp"

namespace quivo::fw {

namespace detail {
class Runtime;
}

class Window;
class TrayIcon;
class GlobalShortcuts;

// What the framework needs before it can build the application.
struct Context {
  AppInfo info;
  std::vector<WindowDefinition> windows;  // created (in this order) when the loop is ready
  AssetSource assets;                     // serves SCHEME://localhost/
  PermissionCheck permissions;            // none: every framework request is refused
  std::optional<Image> default_window_icon;
};

// The application handle.
class App {
 public:
  const AppInfo& info() const;

  // $XDG_CONFIG_HOME/<identifier> and $XDG_DATA_HOME/<identifier> (defaults ~/.config and
  // ~/.local/share). Not created here.
  Result<std::filesystem::path> config_dir() const;
  Result<std::filesystem::path> data_dir() const;

  // The shared state registered with Builder::manage<T>, or nullptr.
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_of(std::type_index(typeid(T))));
  }

  // Windows by label.
  std::optional<Window> window(std::string_view label) const;
  std::vector<Window> windows() const;
  // Creates a window (and its web view) now; the label must be new.
  Result<Window> create_window(const WindowDefinition& definition) const;

  // Sends an application event to the pages, of every window, that listen for it.
  // `payload_json` must be JSON text.
  Result<void> emit(std::string_view event, std::string_view payload_json = "null") const;
  Result<void> emit_to(std::string_view label, std::string_view event,
                       std::string_view payload_json = "null") const;

  // Tray icons by id (at most one per id).
  Result<TrayIcon> create_tray_icon(const TrayIconOptions& options) const;
  std::optional<TrayIcon> tray_by_id(std::string_view id) const;
  Result<void> remove_tray_by_id(std::string_view id) const;
  // Adds a listener for the menu events of every menu of the application.
  void on_menu_event(MenuEventHandler handler) const;

  // The global-shortcut service (its calls fail when the service was not registered).
  GlobalShortcuts global_shortcuts() const;

  // Asks the loop to end with `code`; usable from any thread, never waits. Once the loop has
  // ended, the request logs one line and ends the process with `code` at once.
  void exit(int code) const;

  bool on_main_thread() const;

  // Takes the X server's time now as the time of the user's latest input, for a request the user
  // made through another program (such as a second start of this one): the window raised next
  // may then take the keyboard focus as after a hotkey press. Usable from any thread.
  void note_user_request() const;

  // For the framework's own use.
  explicit App(std::shared_ptr<detail::Runtime> runtime) : runtime_(std::move(runtime)) {}
  const std::shared_ptr<detail::Runtime>& runtime() const { return runtime_; }

 private:
  std::shared_ptr<void> state_of(std::type_index type) const;
  std::shared_ptr<detail::Runtime> runtime_;
};

// A window by label. Operations on a window that no longer exists fail.
class Window {
 public:
  const std::string& label() const { return label_; }
  App app() const { return App(runtime_); }

  Result<bool> is_visible() const;
  Result<void> show() const;
  Result<void> hide() const;  // the window and its page stay alive
  // Brings the window to the front with the keyboard focus in its page, using the X server time
  // of the input event being handled (hotkey, tray click, menu choice). Does nothing for a hidden
  // window: show it first.
  Result<void> set_focus() const;
  // Centres the window in the work area of its monitor (the whole monitor when unknown).
  Result<void> center() const;
  // A close request: the window-event handler may veto it; otherwise the window is destroyed.
  Result<void> close() const;
  // Sends an event to this window's page when it listens for it.
  Result<void> emit(std::string_view event, std::string_view payload_json = "null") const;
  // Runs `callback` on the main thread once the window's page has loaded, and, for a window drawn
  // before its first show, has been drawn: at once (before this returns) when it is ready now,
  // else later, in the order the callbacks were given. A new document of the window starts
  // unready again.
  Result<void> when_page_ready(std::function<void()> callback) const;
  // The X11 window id (0 before the window is realized).
  Result<std::uint64_t> native_id() const;

  Window(std::shared_ptr<detail::Runtime> runtime, std::string label)
      : runtime_(std::move(runtime)), label_(std::move(label)) {}

 private:
  std::shared_ptr<detail::Runtime> runtime_;
  std::string label_;
};

// A tray icon by id. Operations on a removed icon fail.
class TrayIcon {
 public:
  const std::string& id() const { return id_; }

  Result<void> set_visible(bool visible) const;
  Result<void> set_tooltip(std::string_view tooltip) const;
  Result<void> set_icon(std::optional<Image> icon) const;
  Result<void> set_menu(std::optional<Menu> menu) const;  // replaces the menu it had
  Result<void> set_show_menu_on_left_click(bool on) const;
  // The icon's event handler; a later one replaces the earlier one.
  Result<void> on_event(TrayIconEventHandler handler) const;
  // The icon's area on the screen (what a pointer would click), when embedded in a tray.
  Result<Rect> geometry() const;

  TrayIcon(std::shared_ptr<detail::Runtime> runtime, std::string id)
      : runtime_(std::move(runtime)), id_(std::move(id)) {}

 private:
  std::shared_ptr<detail::Runtime> runtime_;
  std::string id_;
};

// The global-shortcut service: hotkeys grabbed system-wide on the X server.
class GlobalShortcuts {
 public:
  // Registers a hotkey; a combination another client holds is an error. The handler is kept
  // only when the grab succeeded.
  Result<void> register_hotkey(const Hotkey& hotkey, ShortcutHandler handler) const;
  Result<void> unregister(const Hotkey& hotkey) const;
  Result<void> unregister_all() const;
  bool is_registered(const Hotkey& hotkey) const;

  explicit GlobalShortcuts(std::shared_ptr<detail::Runtime> runtime)
      : runtime_(std::move(runtime)) {}

 private:
  std::shared_ptr<detail::Runtime> runtime_;
};

// The built application's event loop, which owns the application: what Builder::build returns.
class EventLoop {
 public:
  EventLoop(EventLoop&&) noexcept;
  EventLoop& operator=(EventLoop&&) noexcept;
  ~EventLoop();

  App handle() const;
  // Runs the loop on the main thread until an exit request ends it; returns its exit code.
  // Windows, tray icons and grabbed hotkeys are gone when it returns. Call once.
  int run(RunEventHandler on_run_event = {});

  explicit EventLoop(std::shared_ptr<detail::Runtime> runtime);

 private:
  std::shared_ptr<detail::Runtime> runtime_;
};

class Builder {
 public:
  Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();

  // Services, in the order their setup runs and their page scripts are added.
  Builder& service(std::unique_ptr<Service> service);
  // One shared state value per type; a second value of the same type makes build() fail.
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    return manage_state(std::type_index(typeid(T)), std::move(value));
  }
  Builder& setup(SetupHook hook);
  Builder& on_command(CommandHandler handler);
  Builder& on_window_event(WindowEventHandler handler);

  // Initialises GTK on this thread (which becomes the main thread) and builds the application.
  // Fails with a text when the display cannot be opened or the builder is inconsistent.
  Result<EventLoop> build(Context context);

 private:
  Builder& manage_state(std::type_index type, std::shared_ptr<void> value);
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace quivo::fw
