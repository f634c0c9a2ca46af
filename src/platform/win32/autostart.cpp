/*
 * Two per-user registry values with one name together decide the logon start: the Run value holds
 * the command, and the approval value can veto it. Every call opens the keys afresh and no state
 * is cached, so a change made elsewhere shows at the next is_enabled. enable writes both values
 * and disable deletes both, Run first each time. The two steps are not one transaction: an error
 * in the second leaves the first in effect.
 */
#include "platform/win32/autostart.hpp"

#include <array>
#include <vector>

#include "platform/win32/wide.hpp"

namespace quivo::platform {
namespace {

// The approval mark the shell writes for an entry that may run: 02 followed by eleven zero bytes
// (the last eight would hold the time the user switched it off).
constexpr std::array<BYTE, 12> kApproved = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::string failure(const std::string& what, LSTATUS status) {
  return what + ": " + win32::error_text(static_cast<DWORD>(status));
}

}  // namespace

RegistryAutostart::RegistryAutostart(std::string program, std::string run_key,
                                     std::string approved_key, std::string value_name)
    : program_(std::move(program)),
      run_key_(std::move(run_key)),
      approved_key_(std::move(approved_key)),
      value_name_(std::move(value_name)) {}

// The quotes keep a path with spaces together as one program name when the command is split at
// logon.
std::string RegistryAutostart::command() const {
  return "\"" + program_ + "\"";
}

std::optional<bool> RegistryAutostart::is_enabled() const {
  const std::wstring name = win32::to_wide(value_name_);
  {
    win32::RegKey run;
    const LSTATUS opened = ::RegOpenKeyExW(HKEY_CURRENT_USER, win32::to_wide(run_key_).c_str(), 0,
                                           KEY_QUERY_VALUE, run.out());
    if (opened == ERROR_FILE_NOT_FOUND) return false;
    if (opened != ERROR_SUCCESS) return std::nullopt;
    // With null data and size pointers the query tests only that the value exists; its command is
    // not compared with command(), so an entry for another path also counts.
    const LSTATUS queried =
        ::RegQueryValueExW(run.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (queried == ERROR_FILE_NOT_FOUND) return false;
    if (queried != ERROR_SUCCESS) return std::nullopt;
  }
  win32::RegKey approved;
  const LSTATUS opened = ::RegOpenKeyExW(HKEY_CURRENT_USER, win32::to_wide(approved_key_).c_str(),
                                         0, KEY_QUERY_VALUE, approved.out());
  // Without an approval key or value nothing has vetoed the entry, so the Run value alone makes it
  // enabled.
  if (opened == ERROR_FILE_NOT_FOUND) return true;
  if (opened != ERROR_SUCCESS) return std::nullopt;
  // Room for far more than the 12 bytes of kApproved; data beyond 64 bytes fails with
  // ERROR_MORE_DATA and gives nullopt.
  std::vector<BYTE> data(64);
  DWORD size = static_cast<DWORD>(data.size());
  DWORD type = REG_NONE;
  const LSTATUS queried =
      ::RegQueryValueExW(approved.get(), name.c_str(), nullptr, &type, data.data(), &size);
  if (queried == ERROR_FILE_NOT_FOUND) return true;
  if (queried != ERROR_SUCCESS) return std::nullopt;
  // Only the lowest bit of the first byte counts: 02 gives true, 03 gives false. Data of another
  // type or without bytes does not veto.
  return !(type == REG_BINARY && size >= 1 && (data[0] & 1) != 0);
}

Result<void> RegistryAutostart::enable() const {
  const std::wstring name = win32::to_wide(value_name_);
  {
    win32::RegKey run;
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, win32::to_wide(run_key_).c_str(), 0,
                                       nullptr, 0, KEY_SET_VALUE, nullptr, run.out(), nullptr);
    if (status != ERROR_SUCCESS) return Error{failure("HKCU\\" + run_key_, status)};
    const std::wstring data = win32::to_wide(command());
    // The size is in bytes and includes the terminating NUL: "C:\q.exe" with its quotes is 10
    // characters, so (10 + 1) * 2 = 22 bytes.
    status = ::RegSetValueExW(run.get(), name.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(data.c_str()),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) {
      return Error{failure("HKCU\\" + run_key_ + "\\" + value_name_, status)};
    }
  }
  win32::RegKey approved;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, win32::to_wide(approved_key_).c_str(), 0,
                                     nullptr, 0, KEY_SET_VALUE, nullptr, approved.out(), nullptr);
  if (status != ERROR_SUCCESS) return Error{failure("HKCU\\" + approved_key_, status)};
  // Overwrites an earlier veto, without which the new Run value would stay switched off.
  status = ::RegSetValueExW(approved.get(), name.c_str(), 0, REG_BINARY, kApproved.data(),
                            static_cast<DWORD>(kApproved.size()));
  if (status != ERROR_SUCCESS) {
    return Error{failure("HKCU\\" + approved_key_ + "\\" + value_name_, status)};
  }
  return {};
}

Result<void> RegistryAutostart::disable() const {
  const std::wstring name = win32::to_wide(value_name_);
  for (const std::string* key : {&run_key_, &approved_key_}) {
    win32::RegKey handle;
    LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, win32::to_wide(*key).c_str(), 0,
                                     KEY_SET_VALUE, handle.out());
    // A missing key cannot hold the value, so the loop goes on to the other key.
    if (status == ERROR_FILE_NOT_FOUND) continue;
    if (status != ERROR_SUCCESS) return Error{failure("HKCU\\" + *key, status)};
    status = ::RegDeleteValueW(handle.get(), name.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      return Error{failure("HKCU\\" + *key + "\\" + value_name_, status)};
    }
  }
  return {};
}

}  // namespace quivo::platform
