/*
 * Answers the options that only print something. Arguments are looked at in order and the first
 * known one decides, so "--version --help" prints just the version; nullopt means that none was
 * found.
 */
#include "shell/command_line.hpp"

#include <string_view>

#include "app/version.hpp"

namespace quivo::shell {

std::optional<int> answer_command_line(int argc, const char* const* argv, std::FILE* out) {
  const std::string_view version = app::kVersion;
  // Starts after the program's own name; with no further arguments the loop does not run.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      // The precision bounds the output to the view's length, since a string_view need not end in
      // a null character.
      std::fprintf(out, "quivo %.*s\n", static_cast<int>(version.size()), version.data());
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::fprintf(out,
                   "Usage: quivo [--help | --version]\n"
                   "易跃 Quivo %.*s, the keyboard launcher: programs, documents and web pages\n"
                   "in a few keys, and text phrases.\n"
                   "Starting quivo while it runs shows or hides its launcher box, so a shortcut\n"
                   "of the desktop can run quivo in place of the launcher's own hotkey.\n"
                   "\n"
                   "  -h, --help     print this help and end\n"
                   "      --version  print the version and end\n",
                   static_cast<int>(version.size()), version.data());
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace quivo::shell
