// Reading a whole stored file, telling a missing file apart from one that cannot be read.
#pragma once

#include <filesystem>
#include <string>

namespace quivo::platform {

enum class ReadOutcome {
  kRead,     // `contents` holds the whole file
  kMissing,  // there is no such file
  kFailed,   // it exists but cannot be opened or read (a folder in its place, no permission,
             // another program holding it open without sharing, …)
};

// Reads every byte of `file`, whatever it holds (NUL bytes included). For kFailed, `reason` (when
// given) receives the system's words for the failure.
ReadOutcome read_whole_file(const std::filesystem::path& file, std::string& contents,
                            std::string* reason = nullptr);

}  // namespace quivo::platform
