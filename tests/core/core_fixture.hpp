// What the core's tests share: an application handle on private folders with fake services, a
// capture of the log, and a responder that records the answer of a command.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app_handle.hpp"
#include "core/commands.hpp"
#include "core/config.hpp"
#include "core/logging.hpp"
#include "fakes.hpp"
#include "platform/registry.hpp"
#include "temp_dir.hpp"

namespace quivo::test {

struct LogLine {
  spdlog::level::level_enum level;
  std::string target;
  std::string message;
};

// Receives every log event while it exists (info and above).
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) {
    install_log_sink(sink_, {{"", spdlog::level::info}}, false);
  }
  std::vector<LogLine> lines() const { return sink_->lines(); }
  // The messages of one level and target, in order.
  std::vector<std::string> messages(spdlog::level::level_enum level,
                                    const std::string& target) const {
    std::vector<std::string> out;
    for (const auto& l : lines()) {
      if (l.level == level && l.target == target) out.push_back(l.message);
    }
    return out;
  }
  bool has(const std::string& message) const {
    for (const auto& l : lines()) {
      if (l.message == message) return true;
    }
    return false;
  }
  // Waits (up to a generous limit) until `message` has been logged `times` times.
  bool wait_for(const std::string& message, std::size_t times = 1) const {
    for (int i = 0; i < 1000; ++i) {
      std::size_t n = 0;
      for (const auto& l : lines()) n += l.message == message;
      if (n >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  class Sink final : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<LogLine> lines() {
      std::lock_guard lock(mutex_);
      return lines_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      lines_.push_back({msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                        std::string(msg.payload.begin(), msg.payload.end())});
    }
    void flush_() override {}

   private:
    std::vector<LogLine> lines_;
  };
  std::shared_ptr<Sink> sink_;
};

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

// The answer of one command.
struct Answer {
  bool handled = false;
  bool answered = false;
  bool failed = false;
  std::string json;  // the answer's JSON text, or the error value (a JSON string)
};

inline Answer invoke(const AppHandle& app, const std::string& command, nlohmann::json payload) {
  struct Recorder final : Responder {
    explicit Recorder(Answer& a) : answer(a) {}
    void resolve(std::string json) override {
      answer.answered = true;
      answer.json = std::move(json);
    }
    void reject(std::string json) override {
      answer.answered = true;
      answer.failed = true;
      answer.json = std::move(json);
    }
    Answer& answer;
  };
  Answer answer;
  InvokeRequest request;
  request.command = command;
  request.payload = std::move(payload);
  request.responder = std::make_unique<Recorder>(answer);
  request.app = app;
  answer.handled = invoke_handler(std::move(request));
  return answer;
}

}  // namespace quivo::test
