// The framework's run-time state of one application (the loop, its task queue, windows, tray
// icons, services and handlers), shared by every handle. Internal to the framework.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "framework/app.hpp"
#include "framework/gobject_ptr.hpp"

namespace quivo::fw::detail {

class WindowImpl;
class TrayImpl;
class HotkeyGrabber;

inline constexpr const char* kLoopEnded = "the event loop has ended";

enum class LoopState { Built, Running, Ended };

class Runtime : public std::enable_shared_from_this<Runtime> {
 public:
  Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // ---- set by the builder, read-only afterwards ----
  std::thread::id main_thread;
  Context context;
  std::vector<std::unique_ptr<Service>> services;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  SetupHook setup_hook;
  CommandHandler command_handler;
  WindowEventHandler window_event_handler;
  std::vector<std::string> page_scripts;  // bridge first, then the services' scripts
  std::string origin;                     // of the application's pages: SCHEME://localhost

  // Is `uri` a page or file of ours (under the origin)?
  bool is_own_uri(std::string_view uri) const;

  // ---- main thread only ----
  GObjectPtr<WebKitWebContext> web_context;
  std::map<std::string, std::unique_ptr<WindowImpl>, std::less<>> windows;
  std::map<std::string, std::unique_ptr<TrayImpl>, std::less<>> trays;
  std::vector<MenuEventHandler> menu_listeners;
  RunEventHandler run_handler;
  std::uint64_t next_listener_id = 1;
  std::uint32_t last_input_time = 0;  // X server time of the last hotkey press or tray click

  App app() { return App(shared_from_this()); }
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
  LoopState state() const { return state_.load(); }

  // Queues a task for the main thread, in order. `cancel` runs instead (on the caller's thread or
  // at the end of the loop) when the task can no longer run. Returns false when the loop ended.
  bool post(std::function<void()> task, std::function<void()> cancel = {});

  // Runs `fn` on the main thread and waits for its Result; at once when already there.
  template <class F>
  auto call(F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    if (on_main_thread()) return guarded<R>(fn);
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    const bool queued = post([promise, fn]() mutable { promise->set_value(guarded<R>(fn)); },
                             [promise] { promise->set_value(R(Error{kLoopEnded})); });
    if (!queued) return R(Error{kLoopEnded});
    return future.get();
  }

  int run(RunEventHandler handler);
  void request_exit(int code);  // any thread

  // ---- main thread helpers ----
  WindowImpl* find_window(std::string_view label);
  TrayImpl* find_tray(std::string_view id);
  // `prepare`: a hidden window is drawn once outside the screen before its first show.
  Result<WindowImpl*> create_window(const WindowDefinition& definition, bool prepare = false);
  // Forgets the window at once and destroys it once the current signal has returned.
  void close_window(std::string_view label);
  // A close request: the window-event handler may veto it, else the window is closed.
  void request_close(std::string_view label);
  void dispatch_window_event(std::string_view label, WindowEvent& event);
  void deliver_menu_event(const std::string& id);
  HotkeyGrabber* hotkeys();          // the global-shortcut service's grabber, or nullptr
  std::uint32_t input_time() const;  // time of the event being handled, else last_input_time
  void emit(std::string_view event, std::string_view payload_json, const std::string* only_label);

  // A page message: a command or a framework request. Takes over `reply`.
  void handle_message(WindowImpl& window, JSCValue* message, WebKitScriptMessageReply* reply);

  bool restart_requested = false;

 private:
  template <class R, class F>
  static R guarded(F& fn) {
    try {
      return fn();
    } catch (const std::exception& e) {
      return R(Error{std::string("internal error: ") + e.what()});
    }
  }
  static gboolean drain_queue(gpointer self);
  void on_ready();
  void end_queue();
  void release_all();
  void handle_request(WindowImpl& window, const PageRequest& call, const PageResponder& responder);
  bool handle_event_request(WindowImpl& window, const PageRequest& call,
                            const PageResponder& responder);
  bool handle_window_request(WindowImpl& window, const PageRequest& call,
                             const PageResponder& responder);
  bool handle_app_request(const PageRequest& call, const PageResponder& responder);

  struct Task {
    std::function<void()> run;
    std::function<void()> cancel;
  };
  std::mutex queue_mutex_;
  std::deque<Task> queue_;
  guint drain_source_ = 0;
  std::atomic<LoopState> state_{LoopState::Built};
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
};

// Builds the web context with the asset protocol on our scheme.
GObjectPtr<WebKitWebContext> make_web_context(Runtime& runtime);

// Replaces the process with a fresh start of the same program and arguments.
[[noreturn]] void restart_process();

// The script injected at document start into every page: window.BRIDGE (the application info's
// bridge), posting to the script-message channel named after its scheme.
std::string bridge_script(const AppInfo& info);

}  // namespace quivo::fw::detail
