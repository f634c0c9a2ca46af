/*
 * Connects the framework's logging to the program's: the framework receives a logger whose only
 * sink passes each record on to the program's logger for kLogFramework.
 */
#include "shell/framework_log.hpp"

#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

#include "core/logging.hpp"
#include "framework/logging.hpp"

namespace quivo::shell {
namespace {

// Hands each record to the program's logger of the framework's target, which applies the filter.
class ProgramLogSink final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    spdlog::logger& target = log_for(kLogFramework);
    // Time, source and level are passed along, so the line shows when and where the record arose.
    if (target.should_log(msg.level)) target.log(msg.time, msg.source, msg.level, msg.payload);
  }
  void flush() override { log_for(kLogFramework).flush(); }
  // The layout belongs to the program's logger, so a pattern or formatter set on this sink has no
  // effect.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

}  // namespace

void route_framework_log() {
  auto logger = std::make_shared<spdlog::logger>(std::string(kLogFramework),
                                                 std::make_shared<ProgramLogSink>());
  // A new spdlog logger starts at info and would drop debug and trace records before the program's
  // filter saw them.
  logger->set_level(spdlog::level::trace);
  fw::set_logger(std::move(logger));
}

}  // namespace quivo::shell
