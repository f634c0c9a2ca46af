// Start at logon through an XDG autostart entry: a desktop entry file in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart). The program is registered when the file exists and does
// not mark itself hidden.
#pragma once

#include <filesystem>
#include <string>

#include "platform/autostart.hpp"

namespace quivo::platform {

class XdgAutostart final : public AutostartService {
 public:
  // `entry_file`: the desktop entry to keep; `program`: the executable that it starts.
  XdgAutostart(std::filesystem::path entry_file, std::string program);

  std::optional<bool> is_enabled() const override;
  Result<void> enable() const override;
  Result<void> disable() const override;

  // The text of the desktop entry that `enable` writes.
  std::string entry_text() const;

 private:
  std::filesystem::path entry_file_;
  std::string program_;
};

// The file name of the program's autostart entry.
inline constexpr const char* kAutostartEntryName = "com.pemrow.quivo.desktop";

// `program` as one argument of a desktop entry's Exec key, escaped for the key's value.
std::string desktop_exec_argument(const std::string& program);

}  // namespace quivo::platform
