// Starting programs and opening targets on Windows.
#pragma once

#include <optional>
#include <string>

#include "platform/process.hpp"

namespace quivo::platform {

// spawn: CreateProcessW of the program (no search), no arguments, no creation flags, not waited
// for; both handles of the new process are closed at once.
// start: the command interpreter's start command, `cmd /C start "" "{target}"`, run from the
// system folder, with its standard input empty and its output discarded, waited for. The target
// always stands in double quotes, so that characters such as & and | belong to it. A target that
// itself holds a double quote, a line break or a NUL cannot be passed that way (the interpreter
// has no escape inside quotes, and such a target could end the quotes and add commands of its
// own): it is refused.
class Win32Launcher final : public ProcessLauncher {
 public:
  Status spawn(const std::string& program) const override;
  Status start(const std::string& target) const override;
};

// The start command's command line for `target`, or nullopt when the target cannot be passed.
std::optional<std::wstring> start_command_line(const std::string& target);

// ShellExecuteExW with the verb "open"; only http, https, mailto and tel URLs.
class ShellUrlOpener final : public UrlOpener {
 public:
  Status open(const std::string& url) const override;
};

}  // namespace quivo::platform
