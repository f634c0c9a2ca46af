/*
 * Copies argv as it came, program name included; the standard streams need no switch to binary
 * mode here.
 */
#include "platform/command_line.hpp"

namespace quivo::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void use_binary_standard_streams() {}

}  // namespace quivo::platform
