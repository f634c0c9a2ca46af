/*
 * Converts between UTF-8 text and native UTF-16 paths, without normalising them or touching the
 * disk.
 */
#include "platform/path_text.hpp"

#include "platform/win32/wide.hpp"

namespace quivo::platform {

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(win32::to_wide(text));
}

std::string path_to_text(const std::filesystem::path& path) {
  return win32::from_wide(path.native());
}

}  // namespace quivo::platform
