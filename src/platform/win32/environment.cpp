/*
 * Lookup retries with a larger buffer until the value fits, keeping an unset variable (nullopt)
 * apart from an empty one.
 */
#include "platform/win32/environment.hpp"

#include "platform/app_dirs.hpp"
#include "platform/win32/wide.hpp"

namespace quivo::platform {

std::optional<std::string> Win32Environment::get(std::string_view name) const {
  const std::wstring key = win32::to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n =
        ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set to the empty text
    }
    // A fitting value's length excludes the NUL: 255 characters fit the first buffer, while 256
    // return 257 and go round again.
    if (n < value.size()) {
      value.resize(n);
      return win32::from_wide(value);
    }
    value.resize(n);  // n counts the terminating NUL here
  }
}

std::optional<std::string> process_env(const char* name) {
  return Win32Environment().get(name);
}

}  // namespace quivo::platform
