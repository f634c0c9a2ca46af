// Reading a whole stored file, telling a missing file apart from one that cannot be read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace quivo::platform {

// Every byte of `file`, whatever it holds (NUL bytes included); std::nullopt when there is no such
// file. Fails with the system's words when it exists but cannot be opened or read (a folder in
// its place, no permission, another program holding it open without sharing, …).
Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& file);

}  // namespace quivo::platform
