// A small test application: pages served from memory, a "report" command that pages use to tell
// the test what they saw, and a driver thread that works the application through its handle.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace fwtest {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fw = quivo::fw;

// Reports sent by pages: {"kind": ..., ...} per window, consumed in order.
class Inbox {
 public:
  void push(std::string window, json report);
  // The first unconsumed report of `window` with this kind, or nullopt after the timeout.
  std::optional<json> wait(const std::string& window, const std::string& kind,
                           std::chrono::milliseconds timeout = 15s);
  // Every report so far (not consumed).
  std::vector<std::pair<std::string, json>> all();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::string, json>> reports_;
};

// The helpers every test page gets before its own script.
extern const char* const kPagePrelude;

struct TestApp {
  fw::AppInfo info{"Test", "1.2.3", "com.example.quivo-framework-test", "quivo", "__QUIVO__"};
  // Page script per window label; the window loads "/<label>.html", which runs "/<label>.js".
  std::map<std::string, std::string> pages;
  // Extra files served as they are ("/path" -> content type and body).
  std::map<std::string, std::pair<std::string, std::string>> files;
  // Headers per response; by default a policy of "default-src 'self'" on HTML.
  std::function<std::vector<std::pair<std::string, std::string>>(std::string_view path)> headers;
  // Consulted before everything above; nullopt falls through.
  std::function<std::optional<fw::AssetResponse>(std::string_view path)> assets;
  std::set<std::string> allowed;  // framework requests pages may make
  std::vector<fw::WindowDefinition> windows;
  fw::CommandHandler commands;  // consulted for every command but "report"
  fw::WindowEventHandler window_events;
  std::vector<std::unique_ptr<fw::Service>> services;
  std::function<void(std::string_view request, std::string_view window, std::string_view origin)>
      on_permission_check;

  Inbox inbox;
  std::vector<fw::RunEvent> run_events;  // main thread only

  // Builds and runs the application; `driver` runs on its own thread once the loop is ready and
  // the application exits with 0 when it returns (or fails the test after `timeout`).
  int run(const std::function<void(fw::App)>& driver, std::chrono::seconds timeout = 60s);

  static fw::WindowDefinition window(const std::string& label, bool visible = false);
};

// A URL opener that opens nothing and keeps what it was asked to open.
struct RecordingOpener : fw::UrlOpener {
  std::mutex mutex;
  std::vector<std::string> urls;
  quivo::Result<void> open_url(const std::string& url) override;
};

// Output of a command line (stdout), for xprop and xwininfo.
std::string capture(const std::string& command);

// A child process started by a test, ended (by its pid) when this goes away.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();
  pid_t pid() const { return pid_; }
  // Waits for the end; the exit code, or -1 when it did not end in time.
  int wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
};

// Polls `condition` until it holds or the timeout passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Questions to the X server of the test, each over a connection of its own.
// Whether a popup menu (a shown window of type _NET_WM_WINDOW_TYPE_POPUP_MENU) is on the screen.
bool popup_menu_shown();
// Whether the keyboard focus is in this window (or in a window inside it).
bool has_input_focus(std::uint64_t window);
// The innermost shown window at this point of the screen.
std::uint64_t window_at(int x, int y);

}  // namespace fwtest
