/*
 * Asks Windows for the path of the running executable and derives from it the path of quivo.exe in
 * the same folder.
 */
#include "platform/program_path.hpp"

#include <system_error>

#include "platform/win32/wide.hpp"

namespace quivo::platform {

std::filesystem::path current_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    // A full buffer means the path was cut, so ask again with twice the room: 260 units, then 520,
    // then 1040.
    buffer.resize(buffer.size() * 2);
  }
}

std::filesystem::path desktop_program_path() {
  const std::filesystem::path self = current_executable();
  if (self.empty() || self.filename() == L"quivo.exe") return self;
  return self.parent_path() / L"quivo.exe";
}

}  // namespace quivo::platform
