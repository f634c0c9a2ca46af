/*
 * Runs a framework application inside a test and gives the test ways to watch it from outside.
 * TestApp::run builds the app, serves its pages from memory and keeps the event loop on the
 * calling thread, while the test's driver runs on a second thread and a watchdog on a third. Pages
 * talk back through the "report" command, which fills the inbox that the driver waits on. The
 * first thread to finish asks for the exit, and both are joined before run returns. The remaining
 * helpers run shell commands and child processes, poll for conditions and query the X server about
 * windows.
 */
#include "harness.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
// After gtest (harness.hpp): Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// POSIX leaves this declaration to the program; it passes the test's own environment on to child
// processes.
extern char** environ;

namespace fwtest {

void Inbox::push(std::string window, json report) {
  {
    std::lock_guard lock(mutex_);
    reports_.emplace_back(std::move(window), std::move(report));
  }
  // Wakes every waiter, since each may be waiting for a different window or kind.
  changed_.notify_all();
}

// Takes the oldest matching report out of the inbox, so a second wait for the same kind needs a
// second report. Reports that do not match stay for other waits. The condition is tested before
// sleeping, so a report that came earlier is found at once; a timeout gives an empty result.
std::optional<json> Inbox::wait(const std::string& window, const std::string& kind,
                                std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<json> found;
  changed_.wait_for(lock, timeout, [&] {
    for (auto it = reports_.begin(); it != reports_.end(); ++it) {
      if (it->first == window && it->second.value("kind", "") == kind) {
        // Moved out first, because erase invalidates the iterator.
        found = std::move(it->second);
        reports_.erase(it);
        return true;
      }
    }
    return false;
  });
  return found;
}

// Returns a copy and leaves the reports in place for later waits.
std::vector<std::pair<std::string, json>> Inbox::all() {
  std::lock_guard lock(mutex_);
  return {reports_.begin(), reports_.end()};
}

quivo::Result<void> RecordingOpener::open_url(const std::string& url) {
  std::lock_guard lock(mutex);
  urls.push_back(url);
  return {};
}

// Stands before every page script. `report` merges its data next to `kind`, the key Inbox::wait
// compares. `outcome` turns both endings of a promise into plain objects, with undefined as null
// because JSON has no undefined.
const char* const kPagePrelude = R"JS(
const q = window.__QUIVO__;
const invoke = (cmd, payload) => q.post({ kind: 'invoke', cmd, payload });
const request = (name, payload) => q.post({ kind: 'request', name, payload });
const report = (kind, data) => invoke('report', Object.assign({ kind }, data || {}));
const listen = async (event, handler) => {
  await request('plugin:event|listen', { event });
  return q.on(event, handler);
};
const outcome = (promise) =>
  promise.then(
    (value) => ({ ok: true, value: value === undefined ? null : value }),
    (error) => ({ ok: false, error: String(error && error.message) }));
)JS";

// The address follows from the label, so window "box" loads box.html, which the asset handler
// builds from pages["box"].
fw::WindowDefinition TestApp::window(const std::string& label, bool visible) {
  fw::WindowDefinition d;
  d.label = label;
  d.url = label + ".html";
  d.title = "test " + label;
  d.width = 320;
  d.height = 240;
  d.visible = visible;
  return d;
}

// Blocks until the loop has ended. The driver may wait for pages because it does not occupy the
// loop's thread. The result is 0 after a finished driver, 99 after a timeout, -1 when the build
// failed, or whatever code the app itself exits with.
int TestApp::run(const std::function<void(fw::App)>& driver, std::chrono::seconds timeout) {
  fw::Builder builder;
  for (auto& service : services) builder.service(std::move(service));
  // The elements have been moved from, so a second run would start without services.
  services.clear();

  builder.on_command(
      [this](const fw::App& app, const fw::PageCommand& call, const fw::PageResponder& responder) {
        if (call.name == "report") {
          inbox.push(std::string(call.window), json::parse(call.payload));
          responder.resolve("null");
          return true;
        }
        return commands && commands(app, call, responder);
      });
  if (window_events) builder.on_window_event(window_events);

  std::mutex finish_mutex;
  bool finished = false;
  std::condition_variable finished_changed;
  // The first caller decides the exit code: 0 from the driver or 99 from the watchdog. Later calls
  // do nothing.
  auto finish = [&](const fw::App& app, int code) {
    std::lock_guard lock(finish_mutex);
    if (finished) return;
    finished = true;
    finished_changed.notify_all();
    app.exit(code);
  };
  std::thread driver_thread;
  std::thread watchdog;
  builder.setup([&](const fw::App& app) -> quivo::Result<void> {
    // The handle is captured by copy, as the hook's reference need not outlive the hook. The
    // locals are captured by reference, which holds because run joins both threads before it
    // returns.
    driver_thread = std::thread([&, app] {
      // An exception that left the thread would end the whole test program.
      try {
        driver(app);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "driver threw: " << e.what();
      }
      finish(app, 0);
    });
    watchdog = std::thread([&, app] {
      std::unique_lock lock(finish_mutex);
      if (!finished_changed.wait_for(lock, timeout, [&] { return finished; })) {
        // finish() locks the same mutex, which is not recursive; holding it here would deadlock.
        lock.unlock();
        ADD_FAILURE() << "the test did not end within " << timeout.count() << " s";
        finish(app, 99);
      }
    });
    return {};
  });

  fw::Context context;
  context.info = info;
  context.windows = windows;
  context.permissions = [this](std::string_view request, std::string_view window,
                               std::string_view origin) {
    if (on_permission_check) on_permission_check(request, window, origin);
    return allowed.count(std::string(request)) > 0;
  };
  context.assets = [this](std::string_view path) {
    // The test's own handler comes first and its answer is final, so the headers set below do not
    // apply to it. After it come `files`, then the generated pages.
    if (assets) {
      if (auto own = assets(path)) return *own;
    }
    fw::AssetResponse response;
    std::string p(path);
    if (auto it = files.find(p); it != files.end()) {
      response.content_type = it->second.first;
      response.body = it->second.second;
    } else if (p.size() > 5 && p.substr(p.size() - 5) == ".html" &&
               pages.count(p.substr(1, p.size() - 6))) {
      // "/box.html" has 9 characters; dropping the slash and the extension leaves 3, the key
      // "box".
      response.content_type = "text/html";
      // The script is a file of its own because the default policy below bars inline scripts, and
      // a module because the page scripts use await at the top level.
      response.body =
          "<!doctype html><html><head><meta charset=\"utf-8\"><script type=\"module\" src=\"" +
          p.substr(0, p.size() - 5) + ".js\"></script></head><body></body></html>";
    } else if (p.size() > 3 && p.substr(p.size() - 3) == ".js" &&
               pages.count(p.substr(1, p.size() - 4))) {
      response.content_type = "text/javascript";
      response.body = std::string(kPagePrelude) + pages.at(p.substr(1, p.size() - 4));
    } else {
      response.status = 404;
      response.content_type = "text/plain";
      response.body = "not found";
      return response;
    }
    if (headers) {
      response.headers = headers(path);
    } else if (response.content_type == "text/html") {
      response.headers = {{"Content-Security-Policy", "default-src 'self'"}};
    }
    return response;
  };

  auto built = builder.build(std::move(context));
  if (!built) {
    ADD_FAILURE() << "build failed: " << built.error();
    return -1;
  }
  const int code = built->run(
      [this](const fw::App&, const fw::RunEvent& event) { run_events.push_back(event); });
  {
    // The loop may have ended without finish(), for example by an exit from the app. Setting the
    // flag wakes the watchdog, whose join would otherwise last until the timeout, and keeps a late
    // driver from requesting another exit.
    std::lock_guard lock(finish_mutex);
    finished = true;
    finished_changed.notify_all();
  }
  // Not joinable when the set-up hook never ran.
  if (driver_thread.joinable()) driver_thread.join();
  if (watchdog.joinable()) watchdog.join();
  return code;
}

// Returns standard output with its final newline; the exit status is dropped, and a failed start
// looks like empty output.
std::string capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

ChildProcess::ChildProcess(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // Looks the program up in PATH. posix_spawnp returns an error number instead of setting errno;
  // -1 then marks that there is no child.
  if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
}

ChildProcess::~ChildProcess() {
  // With -1, kill would signal every process it may reach.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // -1 means that the child is still running after 5 s. SIGKILL cannot be ignored, so the
    // blocking waitpid then collects it.
    if (wait(5s) == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // The id is free for reuse once the child is collected, so it is forgotten: a second wait
      // returns -1 and the destructor leaves it alone.
      pid_ = -1;
      // A child ended by a signal gives 128 plus its number, as in a shell: SIGTERM, 15, gives
      // 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(10ms);
  }
}

// The condition is tried at least once, even with a timeout of zero.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreer {
  void operator()(void* data) const { XFree(data); }
};

std::vector<::Window> children_of(Display* display, ::Window window) {
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return {};
  // Xlib allocated the list, so XFree must release it; a null list is skipped.
  std::unique_ptr<::Window, XFreer> owned(children);
  return std::vector<::Window>(children, children + count);
}

bool has_atom(Display* display, ::Window window, const char* property, const char* value) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 32, False,
                         XA_ATOM, &type, &format, &count, &remaining, &data) != Success) {
    return false;
  }
  std::unique_ptr<unsigned char, XFreer> owned(data);
  const Atom wanted = XInternAtom(display, value, False);
  const auto* atoms = reinterpret_cast<const Atom*>(data);
  // A missing property still counts as Success but leaves the format at 0. Xlib stores format 32
  // items as longs, the size of an Atom, so the cast above fits.
  for (unsigned long i = 0; data && format == 32 && i < count; ++i) {
    if (atoms[i] == wanted) return true;
  }
  return false;
}

}  // namespace

bool popup_menu_shown() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  // Only direct children of the root are examined, not windows nested deeper.
  for (::Window window : children_of(display.get(), DefaultRootWindow(display.get()))) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display.get(), window, &attributes) &&
        attributes.map_state == IsViewable &&
        has_atom(display.get(), window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_POPUP_MENU")) {
      return true;
    }
  }
  return false;
}

bool has_input_focus(std::uint64_t window) {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display.get(), &focus, &revert);
  const ::Window root = DefaultRootWindow(display.get());
  // The focus may sit on a child of the window in question, so the walk goes up parent by parent.
  // It ends at the root or when no particular window has the focus.
  while (focus != 0 && focus != PointerRoot && focus != root) {
    if (focus == window) return true;
    ::Window parent = 0, ignored_root = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display.get(), focus, &ignored_root, &parent, &children, &count)) return false;
    std::unique_ptr<::Window, XFreer> owned(children);
    focus = parent;
  }
  return false;
}

std::uint64_t window_at(int x, int y) {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return 0;
  const ::Window root = DefaultRootWindow(display.get());
  // Down the tree: each step gives the child of `current` that holds the point, if any.
  ::Window current = root;
  while (true) {
    ::Window child = 0;
    int child_x = 0, child_y = 0;
    // The point stays in root coordinates at each step. With no child under it, `current` is the
    // innermost window, or the root itself over empty ground.
    if (!XTranslateCoordinates(display.get(), root, current, x, y, &child_x, &child_y, &child) ||
        child == 0) {
      return current;
    }
    current = child;
  }
}

}  // namespace fwtest
