// Shell link files read through the shell's own link object.
#pragma once

#include "platform/shortcut_file.hpp"

namespace quivo::platform {

// Reads the file into memory (files on a disk of at most kShortcutFileLimit bytes only), loads
// the link from those bytes with IPersistStream when the sizes they declare fit within them, and
// asks IShellLinkW for its path, without resolving it (nothing is searched, no window is shown).
// The COM library is initialised on the calling thread for the call when it is not already.
class ShellLinkReader final : public ShortcutReader {
 public:
  std::optional<std::string> target(const std::string& path) const override;
};

}  // namespace quivo::platform
