// The command line of a console tool and its standard streams, the same on every system.
#pragma once

#include <string>
#include <vector>

namespace quivo::platform {

// The program's arguments as UTF-8 texts, the program itself first. Linux: argv as given.
// Windows: read from the wide command line, since argv holds them in the ANSI code page.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Makes standard output and error pass bytes unchanged (Windows opens them in text mode, which
// would turn every line feed into CR LF). Nothing to do on Linux.
void use_binary_standard_streams();

}  // namespace quivo::platform
