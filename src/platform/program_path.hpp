// Where the program's executables are.
#pragma once

#include <filesystem>

namespace quivo::platform {

// The path of the running executable; empty when the system does not tell.
std::filesystem::path current_executable();

// The desktop program `quivo` that start at logon should run: the running executable when it is
// that program, else `quivo` beside it (installed together), else the build tree's shell/quivo.
std::filesystem::path desktop_program_path();

}  // namespace quivo::platform
