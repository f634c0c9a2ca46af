// The registry of Windows, read below HKEY_LOCAL_MACHINE with the registry functions of the API.
#pragma once

#include "platform/registry.hpp"

namespace quivo::platform {

class Win32Registry final : public Registry {
 public:
  // Opens `key` with KEY_READ (no registry-view flag) and enumerates its subkeys by index with a
  // name buffer of 2048 UTF-16 units, cleared before every call. ERROR_NO_MORE_ITEMS ends the
  // list; a name too long for the buffer, and a name that is not valid UTF-16, are left out.
  // Any other error ends the list too: an index that fails for another reason (the key was
  // deleted, the handle is no longer usable) fails for every later index as well.
  std::optional<std::vector<std::string>> subkey_names(std::string_view key) const override;
  // RegQueryValueExW of `name` in `key` opened with KEY_READ: the type and the data as stored
  // (strings are neither expanded nor cut at their terminators).
  std::optional<RegistryValue> value(std::string_view key, std::string_view name) const override;
};

}  // namespace quivo::platform
