// The diagnostic log: one text line per event with a UTC time stamp, the level, the target (the
// module path, such as quivo_lib::config) and the message. QUIVO_LOG holds the filter directives
// ("info", "quivo_lib::search=warn,info"); NO_COLOR, set and non-empty, turns colour codes off.
// Until init_logging (or install_log_sink) runs, nothing is logged.
// The filter is hand-written only for what spdlog's own level loading (spdlog/cfg) cannot do: rules
// per target prefix, where "quivo_lib" covers "quivo_lib::config" and the longest match wins.
#pragma once

#include <spdlog/common.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivo {

// Log targets.
inline constexpr std::string_view kLogLib = "quivo_lib";
inline constexpr std::string_view kLogConfig = "quivo_lib::config";
inline constexpr std::string_view kLogDb = "quivo_lib::db";
inline constexpr std::string_view kLogIndex = "quivo_lib::index";
inline constexpr std::string_view kLogSearch = "quivo_lib::search";
inline constexpr std::string_view kLogPhrase = "quivo_lib::phrase";
inline constexpr std::string_view kLogShortcuts = "quivo_lib::shortcuts";
inline constexpr std::string_view kLogSingleInstance = "quivo_lib::single_instance";

// The logger of a target, e.g. `log_for(kLogConfig).warn("Failed to write config: {}", e)`.
// Safe from any thread; the reference stays valid for the life of the process.
spdlog::logger& log_for(std::string_view target);

// One filter directive: events of `target` (and of its sub-modules; empty = every target) at
// `level` or above pass.
struct LogDirective {
  std::string target;
  spdlog::level::level_enum level = spdlog::level::info;
};

// Parses a comma-separated list of directives: "LEVEL", "TARGET" (every level) or
// "TARGET=LEVEL"; levels are trace, debug, info, warn, error, off (any case). Returns std::nullopt
// when a directive cannot be parsed. An empty text gives no directives (nothing passes).
std::optional<std::vector<LogDirective>> parse_log_filter(std::string_view text);

// The level from which `target` logs under `directives`: the directive with the longest matching
// target wins; without one, nothing is logged.
spdlog::level::level_enum level_for_target(const std::vector<LogDirective>& directives,
                                           std::string_view target);

// Installs the process-wide logger once: lines go to `stream` (the program: stdout; quivo-invoke:
// stderr); filter from QUIVO_LOG, colours unless NO_COLOR is set and non-empty. Later calls do
// nothing.
void init_logging(std::FILE* stream = stdout);

// Sends every event to `sink` from now on, under `directives`, formatted as init_logging does
// (with or without colour codes). A null sink drops every event again. For tests and for layers
// that capture the log.
void install_log_sink(std::shared_ptr<spdlog::sinks::sink> sink,
                      std::vector<LogDirective> directives, bool color);

// The line layout: "2024-05-01T10:00:00.123456Z  INFO quivo_lib::config: message".
std::unique_ptr<spdlog::formatter> make_log_formatter(bool color);

// The level as a line shows it: "TRACE", "DEBUG", "INFO", "WARN" or "ERROR" (critical too).
std::string_view log_level_name(spdlog::level::level_enum level);

}  // namespace quivo
