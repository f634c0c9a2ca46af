// Console control events: SIGINT, SIGTERM and SIGHUP. Their handlers do nothing but post one
// semaphore (sem_post is safe inside a signal handler); a thread of the program waits on it and
// does the real work outside signal context.
#pragma once

#include <optional>
#include <string>

namespace quivo::platform {

// Creates the semaphore (count 0) and installs the three handlers, once per process. Returns an
// error text when they are installed already, or when the system refuses; after a refusal no
// handler of ours stays installed.
std::optional<std::string> install_console_signal_handlers();

// Waits until one signal has been counted, then returns std::nullopt; a wait interrupted by an
// unrelated signal goes on waiting. Returns an error text when the handlers are not installed or
// the wait fails.
std::optional<std::string> wait_console_signal();

}  // namespace quivo::platform
