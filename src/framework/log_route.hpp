// The framework's logger, and GLib/GTK/WebKit log records routed into it: GLib writes its records
// through a writer function of its own, which knows nothing of spdlog. Internal to the framework.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>

namespace quivo::fw::detail {

// The logger given to set_logger, else spdlog's default logger.
std::shared_ptr<spdlog::logger> logger();

// Flushes logger(), every logger of spdlog's registry and the C streams: before the process ends
// or replaces itself without unwinding.
void flush_logs();

// Routes GLib's structured log writer (GLib, GTK, GDK, WebKit) into logger(). Once per process.
void route_glib_log();

}  // namespace quivo::fw::detail
