/*
 * Flushes the registered spdlog loggers and the open C output streams, then leaves through _Exit,
 * which runs neither atexit handlers nor static destructors.
 */
#include "shell/process_end.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>

#include "core/fatal_error.hpp"
#include "core/logging.hpp"

namespace quivo::shell {

void end_process(int code) {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::fflush(nullptr);
  std::_Exit(code);
}

void fatal_exit(std::string_view message) {
  // A string_view need not end in a null character, so its length is passed as the precision.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  end_process(kFatalExitCode);
}

}  // namespace quivo::shell
