// What the tests of the index, launch, phrase and configuration modules share: an application
// handle on private folders with fake services, and helpers over the log capture.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/app_handle.hpp"
#include "core/config.hpp"
#include "fakes.hpp"
#include "files.hpp"
#include "lnk_writer.hpp"
#include "platform/registry.hpp"
#include "support/log_capture.hpp"
#include "support/recording_responder.hpp"
#include "support/temp_dir.hpp"

namespace quivo::test {

using fixtures::FakeAutostart;
using fixtures::FakeEnvironment;
using fixtures::FakeLauncher;
using fixtures::FakeUrlOpener;
using fixtures::recorded_calls;
using fixtures::write_lnk;
using fixtures::write_recorder;

// The messages of one level ("INFO", "WARN") and target, in order.
inline std::vector<std::string> messages(const LogCapture& log, std::string_view level,
                                         std::string_view target) {
  std::vector<std::string> out;
  for (const auto& line : log.lines()) {
    if (line.level == level && line.target == target) out.push_back(line.message);
  }
  return out;
}

// Waits (up to a generous limit) until `message` has been logged `times` times.
inline bool wait_for_log(const LogCapture& log, std::string_view message, std::size_t times = 1) {
  for (int i = 0; i < 1000; ++i) {
    if (log.count(message) >= times) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// An application on private folders: config in <tmp>/config, data in <tmp>/data, fake services
// that record what they are asked, an empty environment and registry.
struct TestApp {
  TestApp() {
    app.state = std::make_shared<AppState>();
    app.config_dir = dir.path() / "config";
    app.data_dir = dir.path() / "data";
    app.environment = environment;
    app.registry = registry;
    app.launcher = launcher;
    app.url_opener = opener;
    app.autostart = autostart;
  }

  TempDir dir;
  std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
  std::shared_ptr<platform::MemoryRegistry> registry = std::make_shared<platform::MemoryRegistry>();
  std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
  std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
  std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
  AppHandle app;
};

}  // namespace quivo::test
