// The program's command-line options: --help and --version answer and end the process before
// anything starts. Every other argument is ignored, as the program reads none.
#pragma once

#include <cstdio>
#include <optional>

namespace quivo::shell {

// Writes the usage (--help, -h) or the version (--version) to `out` and gives the exit code 0;
// nullopt when the program should start.
std::optional<int> answer_command_line(int argc, const char* const* argv, std::FILE* out);

}  // namespace quivo::shell
