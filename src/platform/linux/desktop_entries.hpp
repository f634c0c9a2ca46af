// Desktop entries read with GLib's key-file parser and started through GIO, as desktops do.
#pragma once

#include "platform/desktop_entries.hpp"

namespace quivo::platform {

class GioDesktopEntries final : public DesktopEntries {
 public:
  std::vector<DesktopEntry> menu_entries(const Environment& env) const override;
  std::optional<DesktopEntry> read(const std::string& path, const Environment& env) const override;
  Result<void> launch(const std::string& path) const override;
};

}  // namespace quivo::platform
