#include "support/log_capture.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include "core/logging.hpp"

namespace quivo::test {

struct LogCapture::State {
  std::mutex mutex;
  std::vector<LogLine> lines;
  std::vector<std::string> raw;
};

namespace {

std::string level_text(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::warn:
      return "WARN";
    case spdlog::level::err:
      return "ERROR";
    case spdlog::level::debug:
      return "DEBUG";
    default:
      return "TRACE";
  }
}

}  // namespace

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit CaptureSink(std::shared_ptr<LogCapture::State> state) : state_(std::move(state)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::lock_guard lock(state_->mutex);
    state_->lines.push_back({level_text(msg.level),
                             std::string(msg.logger_name.data(), msg.logger_name.size()),
                             std::string(msg.payload.data(), msg.payload.size())});
    state_->raw.emplace_back(formatted.data(), formatted.size());
  }
  void flush_() override {}

 private:
  std::shared_ptr<LogCapture::State> state_;
};

LogCapture::LogCapture(std::string_view filter) : state_(std::make_shared<State>()) {
  auto directives = parse_log_filter(filter);
  install_log_sink(std::make_shared<CaptureSink>(state_),
                   directives ? *directives : std::vector<LogDirective>{}, false);
}

LogCapture::~LogCapture() {
  install_log_sink(nullptr, {}, false);
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

std::vector<std::string> LogCapture::raw() const {
  std::lock_guard lock(state_->mutex);
  return state_->raw;
}

std::size_t LogCapture::count(std::string_view message) const {
  std::size_t n = 0;
  for (const auto& line : lines()) n += line.message == message;
  return n;
}

}  // namespace quivo::test
