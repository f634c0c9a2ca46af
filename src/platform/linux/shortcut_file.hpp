// Shell link files read with liblnk.
#pragma once

#include <string_view>

#include "platform/shortcut_file.hpp"

namespace quivo::platform {

// Reads the Shell Link format directly: the link's local path, else its network path. The file
// is read into memory first (regular files of at most kShortcutFileLimit bytes only), and liblnk
// is given those bytes only when the sizes they declare fit within them.
class LnkShortcutReader final : public ShortcutReader {
 public:
  std::optional<std::string> target(const std::string& path) const override;
};

// The target of the shell link held in `bytes`, as LnkShortcutReader reads it from a file.
std::optional<std::string> lnk_target(std::string_view bytes);

}  // namespace quivo::platform
