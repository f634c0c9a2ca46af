// Conditions that make the program unusable (no application folder, no database) are raised as
// FatalError. It ends the calling thread: background threads catch it at their top and end; on
// the main thread it leaves `main`, which prints it and ends the process with kFatalExitCode.
#pragma once

#include <stdexcept>
#include <string>

namespace quivo {

// Exit code of a process ended by a fatal error on its main thread (distinct from 0, 1 and 2,
// which quivo-invoke uses for its answers).
inline constexpr int kFatalExitCode = 101;

class FatalError : public std::runtime_error {
 public:
  // `message` is the fixed text ("Failed to open index DB"); `detail`, when not empty, is the
  // underlying cause and follows the message after ": " in what().
  explicit FatalError(std::string message, std::string detail = {})
      : std::runtime_error(detail.empty() ? message : message + ": " + detail),
        message_(std::move(message)) {}

  // The fixed text alone, without the cause.
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

}  // namespace quivo
