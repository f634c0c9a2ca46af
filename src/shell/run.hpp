// The application run: the framework with its services, the shared state and the program's hooks,
// the application context built on a thread of its own, then the event loop until the end.
#pragma once

#include <cstddef>
#include <optional>

#include "app/context.hpp"
#include "app/frontend_assets.hpp"

namespace quivo::shell {

// The stack of context_thread.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Exit code when the application context cannot be built.
inline constexpr int kContextFailedExitCode = 101;

// Builds the application context on context_thread (8 MiB stack) and waits for it. Nothing when
// the build failed (its cause is then on standard error); a thread that cannot be created is a
// fatal error.
std::optional<app::AppContext> build_context_on_thread(app::FrontendAssets assets);

// Runs the program and ends the process with the loop's exit code; never returns.
[[noreturn]] void run();

}  // namespace quivo::shell
