// The application's folders on Windows: the roaming application-data folder, as the APPDATA
// variable names it, else as the system's known folder FOLDERID_RoamingAppData names it. Both
// configuration and data live there, joined with the application identifier.
#include "platform/app_dirs.hpp"

// clang-format off
#include <windows.h>  // before the other Windows headers, which need its types
// clang-format on
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/path_text.hpp"
#include "platform/win32/wide.hpp"

namespace quivo::platform {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<std::filesystem::path> result;
  if (SUCCEEDED(hr) && path != nullptr && path[0] != L'\0') result = std::filesystem::path(path);
  ::CoTaskMemFree(path);
  return result;
}

std::optional<std::filesystem::path> roaming_app_data(const EnvLookup& env) {
  if (const auto value = env("APPDATA"); value && !value->empty()) {
    auto path = path_from_text(*value);
    if (path.is_absolute()) return path;
  }
  return known_folder(FOLDERID_RoamingAppData);
}

}  // namespace

std::optional<std::filesystem::path> user_config_dir(const EnvLookup& env) {
  return roaming_app_data(env);
}

std::optional<std::filesystem::path> user_data_dir(const EnvLookup& env) {
  return roaming_app_data(env);
}

std::optional<std::filesystem::path> app_config_dir(const EnvLookup& env) {
  auto dir = user_config_dir(env);
  if (!dir) return std::nullopt;
  return *dir / path_from_text(kAppIdentifier);
}

std::optional<std::filesystem::path> app_data_dir(const EnvLookup& env) {
  auto dir = user_data_dir(env);
  if (!dir) return std::nullopt;
  return *dir / path_from_text(kAppIdentifier);
}

}  // namespace quivo::platform
