// Ending the process at once with a code, after the log and the standard streams are flushed.
// Static destructors do not run: background threads (an index build, ctrl_c_thread) may still be
// using what they would tear down.
#pragma once

#include <string_view>

namespace quivo::shell {

[[noreturn]] void end_process(int code);

// A fatal error on the main thread: one line on standard error, then the process ends with the
// fatal exit code (101).
[[noreturn]] void fatal_exit(std::string_view message);

}  // namespace quivo::shell
