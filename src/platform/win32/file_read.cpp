#include "platform/file_read.hpp"

#include "platform/win32/wide.hpp"

namespace quivo::platform {

ReadOutcome read_whole_file(const std::filesystem::path& file, std::string& contents) {
  contents.clear();
  win32::Handle handle(::CreateFileW(file.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadOutcome::kMissing
                                                                          : ReadOutcome::kFailed;
  }
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(handle.get(), buffer, sizeof buffer, &read, nullptr)) {
      contents.clear();
      return ReadOutcome::kFailed;
    }
    if (read == 0) break;
    contents.append(buffer, read);
  }
  return ReadOutcome::kRead;
}

}  // namespace quivo::platform
