#include "platform/path_text.hpp"

namespace quivo::platform {

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string path_to_text(const std::filesystem::path& path) {
  return path.native();
}

}  // namespace quivo::platform
