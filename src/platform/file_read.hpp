// Reading a whole stored file, telling a missing file apart from one that cannot be read.
#pragma once

#include <filesystem>
#include <string>

namespace quivo::platform {

enum class ReadOutcome {
  kRead,     // `contents` holds the whole file
  kMissing,  // there is no such file
  kFailed,   // it exists but cannot be opened or read (a folder in its place, no permission, …)
};

ReadOutcome read_whole_file(const std::filesystem::path& file, std::string& contents);

}  // namespace quivo::platform
