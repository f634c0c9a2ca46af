// The framework's logger, and GLib/GTK/WebKit log records routed into it.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>

namespace quivo::fw::detail {

inline constexpr const char* kLoggerName = "quivo_framework";

// The logger given to set_logger; else the logger named "quivo_framework" when the program
// registered one; else a logger of that name that follows the default logger's sinks and level.
std::shared_ptr<spdlog::logger> logger();

// Routes GLib's structured log writer (GLib, GTK, GDK, WebKit) into logger(). Once per process.
void route_glib_log();

}  // namespace quivo::fw::detail
