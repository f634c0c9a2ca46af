// Shell link files read with liblnk.
#pragma once

#include "platform/shortcut_file.hpp"

namespace quivo::platform {

// Reads the Shell Link format directly: the link's local path, else its network path.
class LnkShortcutReader final : public ShortcutReader {
 public:
  std::optional<std::string> target(const std::string& path) const override;
};

}  // namespace quivo::platform
