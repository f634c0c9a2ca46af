// Replacing a file's content so that readers see either the old or the new content, never a part.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/status.hpp"

namespace quivo::platform {

// Writes `contents` to the file's name with ".tmp" appended, flushes it to the disk and renames
// it over `file`. On failure `file` keeps its previous content, the temporary file is removed,
// and the error text names the file and the system's reason.
Status replace_file(const std::filesystem::path& file, std::string_view contents);

}  // namespace quivo::platform
