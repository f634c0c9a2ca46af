/*
 * Reads subkey names and raw values below HKEY_LOCAL_MACHINE. Each method opens its key for that
 * one call, and the RegKey closes it on every way out. For the names, nullopt means the key could
 * not be opened, while a key without subkeys gives an empty list; for a value, nullopt also covers
 * a failed read.
 */
#include "platform/win32/registry.hpp"

#include "platform/win32/wide.hpp"

namespace quivo::platform {
namespace {

constexpr DWORD kNameBufferUnits = 2048;

}  // namespace

std::optional<std::vector<std::string>> Win32Registry::subkey_names(std::string_view key) const {
  win32::RegKey handle;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::to_wide(key).c_str(), 0, KEY_READ, handle.out()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  std::wstring buffer(kNameBufferUnits, L'\0');
  for (DWORD index = 0;; ++index) {
    std::fill(buffer.begin(), buffer.end(), L'\0');
    // The call overwrites length with the length of the name it found, so the full capacity has to
    // be set again for each index.
    DWORD length = kNameBufferUnits;
    const LSTATUS status = ::RegEnumKeyExW(handle.get(), index, buffer.data(), &length, nullptr,
                                           nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) break;
    const std::wstring_view name(buffer.data(), length);
    if (!win32::is_valid_utf16(name)) continue;
    names.push_back(win32::from_wide(name));
  }
  return names;
}

std::optional<RegistryValue> Win32Registry::value(std::string_view key,
                                                  std::string_view name) const {
  win32::RegKey handle;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::to_wide(key).c_str(), 0, KEY_READ, handle.out()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring value_name = win32::to_wide(name);
  std::vector<std::uint8_t> data(256);
  for (;;) {
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(data.size());
    const LSTATUS status =
        ::RegQueryValueExW(handle.get(), value_name.c_str(), nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      // The failed call left the needed byte count in size. A value that grows again before the
      // next query just takes another round.
      data.resize(size);
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    return RegistryValue{static_cast<RegistryValueType>(type), std::move(data)};
  }
}

}  // namespace quivo::platform
