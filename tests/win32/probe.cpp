// A second process for the Windows suites:
//   win32_probe mutex NAME     exit 0: acquired, 1: held elsewhere, 2: unavailable
//   win32_probe lock FILE MARK takes the file lock (waiting), then writes MARK; exit 0
//   win32_probe wake           exit 0 when a window of the box class was found, else 1
//   win32_probe shortcut LINK TARGET
//                              writes a shell link (for trying quivo-invoke.exe by hand)
//   win32_probe                writes probe-started.txt into its working folder (a program that
//                              is started without arguments); a copy of it under another name
//                              NAME stands in for another program and writes NAME.ran beside
//                              itself instead
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/command_line.hpp"
#include "platform/file_lock.hpp"
#include "platform/path_text.hpp"
#include "platform/single_instance.hpp"
#include "platform/win32/single_instance.hpp"
#include "win32_support.hpp"

using namespace quivo::platform;

int main(int argc, char** argv) {
  const std::vector<std::string> args = command_line_arguments(argc, argv);
  if (args.size() == 3 && args[1] == "mutex") {
    const auto lock = InstanceLock::acquire(path_from_text(args[2]));
    switch (lock.outcome()) {
      case InstanceLock::Outcome::Acquired:
        return 0;
      case InstanceLock::Outcome::HeldElsewhere:
        return 1;
      case InstanceLock::Outcome::Unavailable:
        return 2;
    }
  }
  if (args.size() == 4 && args[1] == "lock") {
    auto lock = FileLock::acquire(path_from_text(args[2]));
    if (!lock) return 2;
    std::ofstream(path_from_text(args[3])) << "locked";
    return 0;
  }
  if (args.size() == 1) {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    if (std::filesystem::path(self).stem() == L"win32_probe") {
      std::ofstream("probe-started.txt") << "started";
    } else {
      std::ofstream(std::filesystem::path(self + L".ran")) << "started";
    }
    return 0;
  }
  if (args.size() == 4 && args[1] == "shortcut") {
    quivo::win32_test::make_shortcut(path_from_text(args[2]), path_from_text(args[3]));
    return 0;
  }
  if (args.size() == 2 && args[1] == "wake") return wake_running_instance() ? 0 : 1;
  return 64;
}
