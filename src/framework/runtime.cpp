// The framework's run-time state: the main thread's task queue, the loop and its run events, and
// the windows, tray icons and services it keeps.
#include "framework/runtime.hpp"

#include <cstdlib>

#include "framework/log_route.hpp"
#include "framework/shortcuts.hpp"
#include "framework/tray_impl.hpp"
#include "framework/web_environment.hpp"
#include "framework/window_impl.hpp"

namespace quivo::fw {

namespace detail {

Runtime::~Runtime() {
  // The loop exists only once run() has been called.
  if (loop_) g_main_loop_unref(loop_);
}

// The state is checked and the task queued under the lock that end_queue() also takes, so a task
// is either queued in time to be run or cancelled, or refused here. Before the loop runs, tasks
// only collect; run() adds the source that drains them.
bool Runtime::post(std::function<void()> task, std::function<void()> cancel) {
  {
    std::lock_guard lock(queue_mutex_);
    if (state_.load() != LoopState::Ended) {
      queue_.push_back(Task{std::move(task), std::move(cancel)});
      // One idle source serves the whole queue: a nonzero drain_source_ means a drain is still to
      // come and will take this task too.
      if (state_.load() == LoopState::Running && drain_source_ == 0) {
        drain_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, this, nullptr);
      }
      return true;
    }
  }
  // Called without the lock, because a cancel function may itself come back to post().
  if (cancel) cancel();
  return false;
}

gboolean Runtime::drain_queue(gpointer self) {
  auto* runtime = static_cast<Runtime*>(self);
  std::deque<Task> tasks;
  {
    std::lock_guard lock(runtime->queue_mutex_);
    // Cleared before the tasks run, so that a task which posts another gets a new source for it.
    runtime->drain_source_ = 0;
    tasks.swap(runtime->queue_);
  }
  for (Task& task : tasks) {
    // An exception must not travel through GLib's C code, and the rest of the batch still has to
    // run.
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
    // Set under the lock: from here on post() refuses tasks, and the swap below catches every task
    // accepted before.
    state_.store(LoopState::Ended);
    if (drain_source_ != 0) g_source_remove(drain_source_);
    drain_source_ = 0;
    tasks.swap(queue_);
  }
  for (Task& task : tasks) {
    if (task.cancel) task.cancel();
  }
}

// Runs the loop from start to finish: on_ready() as the first task, then the queue until someone
// quits the loop, then the cancelling of leftover tasks, the Exit event and the release of
// everything held. Returns the code set by the exit request or by a failed start.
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
  // Sent before release_all(), so the handler still finds the windows, trays and services.
  if (run_handler) run_handler(app(), RunEvent{RunEventKind::Exit, exit_code_});
  release_all();
  // Let GTK finish what the destruction queued (unmaps, the web processes' ends).
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  return exit_code_;
}

// Start-up order: windows, services, set-up hook, Ready event. A window that cannot be created or
// a failed hook sets exit code 1 and quits the loop, and Ready is then not sent.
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
    // A thrown exception and a returned error end in the same failure path below.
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

// Callable from any thread. After the loop has ended nothing is left to carry out the request, so
// the process ends on the spot. If two requests run in the same batch, both send ExitRequested and
// the later code stays.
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

// Services shut down first, while trays and windows still exist; the web context, which
// create_window() makes before the first window, goes after the last one.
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
    // Taken out of the map first, so a lookup made during the destruction or by the event handler
    // no longer finds the window. Starting again from begin() each time keeps the loop valid if
    // the handler changes the map.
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

// Labels are unique. The first window also brings the web context into being. The runtime owns the
// window through the map; the returned pointer is only borrowed and ends with close_window() or
// release_all().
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
  // Shared because the closure below is stored in a std::function, which needs a copyable
  // callable.
  std::shared_ptr<WindowImpl> doomed(it->second.release());
  // From here the label is free: find_window() misses it and create_window() accepts it again.
  windows.erase(it);
  doomed->hide();
  // Destroyed once the signal or page message that closed it has returned.
  auto destroy = [self = shared_from_this(), doomed, name = std::string(label)]() mutable {
    doomed.reset();
    WindowEvent event(WindowEventKind::Destroyed);
    self->dispatch_window_event(name, event);
  };
  // The same closure serves as task and as cancel, so the Destroyed event is sent even when the
  // loop ends first.
  post(destroy, destroy);
}

// The handler runs inside the dispatch, so its veto can be read straight afterwards. Without a
// handler the window closes.
void Runtime::request_close(std::string_view label) {
  WindowEvent event(WindowEventKind::CloseRequested);
  dispatch_window_event(label, event);
  if (!event.close_prevented()) close_window(label);
}

void Runtime::dispatch_window_event(std::string_view label, WindowEvent& event) {
  if (!window_event_handler) return;
  // A failing handler is only logged, so the close or release that sent the event carries on.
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

// Found by type, not by group name; nullptr when no such service was registered.
HotkeyGrabber* Runtime::hotkeys() {
  for (auto& service : services) {
    if (auto* shortcuts = dynamic_cast<GlobalShortcutService*>(service.get())) {
      return &shortcuts->grabber();
    }
  }
  return nullptr;
}

std::uint32_t Runtime::input_time() const {
  // GTK reports GDK_CURRENT_TIME when no event is being handled, as in a task from the queue; the
  // remembered time then stands in.
  const std::uint32_t now = gtk_get_current_event_time();
  return now != GDK_CURRENT_TIME ? now : last_input_time;
}

void Runtime::emit(std::string_view event, std::string_view payload_json, const std::string* only) {
  for (auto& [label, window] : windows) {
    // A null `only` reaches all windows; a label that no window has reaches none.
    if (only && label != *only) continue;
    window->emit(event, payload_json);
  }
}

}  // namespace detail

}  // namespace quivo::fw
