#include "platform/file_read.hpp"

#include "platform/win32/wide.hpp"

namespace quivo::platform {
namespace {

Error failed(DWORD error) {
  return Error{win32::error_text(error)};
}

}  // namespace

Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& file) {
  win32::Handle handle(::CreateFileW(file.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    // A sharing violation (another program holds the file open without read sharing) is a file
    // that is there and cannot be read now, not a missing one.
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return std::optional<std::string>();
    }
    return failed(error);
  }
  std::string contents;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(handle.get(), buffer, sizeof buffer, &read, nullptr)) {
      return failed(::GetLastError());
    }
    if (read == 0) break;
    contents.append(buffer, read);
  }
  return std::optional<std::string>(std::move(contents));
}

}  // namespace quivo::platform
