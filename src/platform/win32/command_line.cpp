/*
 * Arguments come from the process's UTF-16 command line, since the narrow argv can lose characters
 * outside the code page; argv serves only when the split fails.
 */
#include "platform/command_line.hpp"

// clang-format off
#include <windows.h>  // before the other Windows headers, which need its types
// clang-format on
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/win32/wide.hpp"

namespace quivo::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(win32::from_wide(wide[i]));
  ::LocalFree(wide);
  return args;
}

void use_binary_standard_streams() {
  // Flushed first so that text already buffered still gets the old newline translation; later
  // output keeps "\n" as one byte.
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace quivo::platform
