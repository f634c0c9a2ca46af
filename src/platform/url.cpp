/*
 * Accepts a URL by its scheme alone: the text before the first colon, matched whatever its case.
 */
#include <array>
#include <cctype>
#include <string_view>

#include "platform/process.hpp"

namespace quivo::platform {

bool is_openable_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  // Without the unsigned cast, a negative char would make std::tolower undefined.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "mailto", "tel"};
  for (const auto s : kSchemes) {
    if (scheme == s) return true;
  }
  return false;
}

}  // namespace quivo::platform
