#include "platform/file_read.hpp"

#include "platform/win32/wide.hpp"

namespace quivo::platform {
namespace {

ReadOutcome failed(DWORD error, std::string& contents, std::string* reason) {
  contents.clear();
  if (reason != nullptr) *reason = win32::error_text(error);
  return ReadOutcome::kFailed;
}

}  // namespace

ReadOutcome read_whole_file(const std::filesystem::path& file, std::string& contents,
                            std::string* reason) {
  contents.clear();
  win32::Handle handle(::CreateFileW(file.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    // A sharing violation (another program holds the file open without read sharing) is a file
    // that is there and cannot be read now, not a missing one.
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return ReadOutcome::kMissing;
    }
    return failed(error, contents, reason);
  }
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(handle.get(), buffer, sizeof buffer, &read, nullptr)) {
      return failed(::GetLastError(), contents, reason);
    }
    if (read == 0) break;
    contents.append(buffer, read);
  }
  return ReadOutcome::kRead;
}

}  // namespace quivo::platform
