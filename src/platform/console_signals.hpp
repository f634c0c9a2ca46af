// Console control events: SIGINT, SIGTERM and SIGHUP. Their handlers do nothing but post one
// semaphore (sem_post is safe inside a signal handler); a thread of the program waits on it and
// does the real work outside signal context.
#pragma once

#include "common/result.hpp"

namespace quivo::platform {

// Creates the semaphore (count 0) and installs the three handlers, once per process. Fails when
// they are installed already, or when the system refuses; after a refusal no handler of ours stays
// installed.
Result<void> install_console_signal_handlers();

// Waits until one signal has been counted, then succeeds; a wait interrupted by an unrelated
// signal goes on waiting. Fails when the handlers are not installed or the wait fails.
Result<void> wait_console_signal();

}  // namespace quivo::platform
