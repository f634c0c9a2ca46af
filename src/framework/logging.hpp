// Where the framework logs: its own lines and the records of GLib, GTK, GDK and WebKit. The
// framework names no logger of its own: the program hands one in, so that its filter and line
// layout apply.
#pragma once

#include <memory>

namespace spdlog {
class logger;
}

namespace quivo::fw {

// Sends the framework's log lines to `logger` (the program's logger for the target it chooses, so
// that its filter applies). Until this is called, and after nullptr, they go to spdlog's default
// logger. Any thread.
void set_logger(std::shared_ptr<spdlog::logger> logger);

}  // namespace quivo::fw
