// Start at logon through the current user's Run key. The program is registered when the Run key
// holds its value and the shell's StartupApproved\Run key does not mark that value as switched
// off (the first byte of its binary data odd, as the shell writes it when the user disables the
// entry).
#pragma once

#include <string>

#include "platform/autostart.hpp"

namespace quivo::platform {

inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kStartupApprovedRunKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
inline constexpr const char* kAutostartValueName = "Quivo";

class RegistryAutostart final : public AutostartService {
 public:
  // `program`: the executable that the Run value starts. The key paths are below
  // HKEY_CURRENT_USER; tests point them elsewhere.
  explicit RegistryAutostart(std::string program, std::string run_key = kRunKey,
                             std::string approved_key = kStartupApprovedRunKey,
                             std::string value_name = kAutostartValueName);

  // nullopt when a key or value exists but cannot be read.
  std::optional<bool> is_enabled() const override;
  // Writes the Run value (REG_SZ: the program's path in double quotes) and marks it approved.
  Result<void> enable() const override;
  // Removes the Run value and its approval mark; values that are missing already are fine.
  Result<void> disable() const override;

  // The data of the Run value.
  std::string command() const;

 private:
  std::string program_;
  std::string run_key_;
  std::string approved_key_;
  std::string value_name_;
};

}  // namespace quivo::platform
