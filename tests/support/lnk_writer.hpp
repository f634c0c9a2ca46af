// Writes minimal Shell Link (.lnk) files for tests: the header and a LinkInfo structure whose
// local base path is the target, in both the ANSI and the Unicode fields.
#pragma once

#include <filesystem>
#include <string_view>

namespace quivo::fixtures {

// `target`: UTF-8 text. Non-ASCII characters appear as '?' in the ANSI field only.
void write_lnk(const std::filesystem::path& file, std::string_view target);

}  // namespace quivo::fixtures
