// The framework's own log records (and those of GLib, GTK and WebKit that it routes) go through
// the program's logger, under the same filter and in the same line layout.
#pragma once

#include <string_view>

namespace quivo::shell {

// The target of the framework's lines in the program's log.
inline constexpr std::string_view kLogFramework = "quivo_framework";

// Hands the framework a logger that writes through the program's. Until the program's logging is
// installed, its records are dropped like every other.
void route_framework_log();

}  // namespace quivo::shell
