#include "platform/atomic_file.hpp"

#include <algorithm>

#include "platform/path_text.hpp"
#include "platform/win32/wide.hpp"

namespace quivo::platform {
namespace {

ReplaceStatus write_and_flush(const std::filesystem::path& tmp, std::string_view contents) {
  win32::Handle file(::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return ReplaceStatus::failure(tmp, static_cast<int>(::GetLastError()));
  while (!contents.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.get(), contents.data(), chunk, &written, nullptr)) {
      return ReplaceStatus::failure(tmp, static_cast<int>(::GetLastError()));
    }
    if (written == 0) return ReplaceStatus::failure(tmp, ERROR_WRITE_FAULT);
    contents.remove_prefix(written);
  }
  if (!::FlushFileBuffers(file.get())) {
    return ReplaceStatus::failure(tmp, static_cast<int>(::GetLastError()));
  }
  if (!::CloseHandle(file.release())) {
    return ReplaceStatus::failure(tmp, static_cast<int>(::GetLastError()));
  }
  return ReplaceStatus::success();
}

}  // namespace

std::string ReplaceStatus::reason() const {
  return ok() ? std::string() : win32::error_text(static_cast<DWORD>(error_));
}

std::string ReplaceStatus::error() const {
  return ok() ? std::string() : path_to_text(file_) + ": " + reason();
}

Result<void> ReplaceStatus::result() const {
  return ok() ? Result<void>{} : Error{error()};
}

// Error numbers here are Windows error codes (GetLastError), also those a RenameFn returns.
ReplaceStatus replace_file(const std::filesystem::path& file, std::string_view contents,
                           const RenameFn& rename) {
  std::filesystem::path tmp = file;
  tmp += L".tmp";
  ::DeleteFileW(tmp.c_str());  // a left-over from a failed replacement; a failure shows next

  ReplaceStatus written = write_and_flush(tmp, contents);
  if (!written.ok()) return written;
  int error = 0;
  if (rename) {
    error = rename(tmp, file);
  } else if (!::MoveFileExW(tmp.c_str(), file.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = static_cast<int>(::GetLastError());
  }
  if (error != 0) return ReplaceStatus::failure(file, error);
  return ReplaceStatus::success();
}

// The one temporary name of a file is deleted by every replacement before it writes: a killed
// writer's left-over never outlives the next save, and there is nothing else to remove.
void remove_stale_temporaries(const std::filesystem::path&) {}

}  // namespace quivo::platform
