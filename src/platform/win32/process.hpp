// Starting programs and opening targets on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace quivo::platform {

// spawn: CreateProcessW of the program, no arguments, no creation flags, not waited for; both
// handles of the new process are closed at once. A bare name is not started here (the system
// would complete it with the working folder): the start command looks it up.
// start: the shell opens the target with its default verb (ShellExecuteExW, what the command
// interpreter's start command calls), without any dialog, with the system folder as the working
// folder, and the call returns once the target is handed over; a failure to open it is the
// start's failure. Nothing goes through the command interpreter, so no text of the target is
// taken for a command. A bare name is looked up as find_program says. The shell itself reads
// %NAME% in a file name as a variable: a target in which it would find one is not handed to it;
// a program file is then created directly (from the system folder), anything else is refused.
// Also refused: a target that holds a double quote, a line break or a NUL (no file name does),
// and a batch file whose path holds "%".
class Win32Launcher final : public ProcessLauncher {
 public:
  Result<void> spawn(const std::string& program) const override;
  Result<void> start(const std::string& target) const override;
};

// A name without folder, drive or scheme (such as "calc.exe"): no "\", "/" or ":" in it.
bool is_bare_name(std::wstring_view target);

// The full path of the program `name` (".exe" added when it has no extension), looked up in the
// system folder, the Windows folder and the absolute folders of PATH, in that order; never in the
// working folder. nullopt when none holds it.
std::optional<std::wstring> find_program(std::wstring_view name);

// Whether `path` names a batch file (.bat or .cmd) and holds "%". The command interpreter runs a
// batch file by its path and expands every %NAME% in that path first, wherever the path comes
// from and however it is quoted: such a file would start another one.
bool is_expanded_batch(std::wstring_view path);

// ShellExecuteExW with the verb "open"; only http, https, mailto and tel URLs.
class ShellUrlOpener final : public UrlOpener {
 public:
  Result<void> open(const std::string& url) const override;
};

}  // namespace quivo::platform
