/*
 * Finds the per-user folders from the environment, read through the caller's lookup, with the
 * password database as the last source of a home folder. The public folder functions go through
 * xdg_dir, which tries the XDG variable first and home_dir second, and a nullopt from there is
 * passed on. No folder is created or checked for existence here.
 */
#include "platform/app_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quivo::platform {
namespace {

// Unset, empty and relative values all count as absent, so the caller moves on to its next source:
// "conf" gives nullopt, "/srv/conf" is returned.
std::optional<std::filesystem::path> absolute_or_none(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> home_dir(const EnvLookup& env) {
  if (auto home = absolute_or_none(env("HOME"))) return home;
  // sysconf gives -1 when the system names no limit; the buffer is then 16384 bytes.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when no account matches, so `found` must be checked too. pw_dir
  // points into `buffer` and is copied before that goes away.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir) {
    return absolute_or_none(std::string(found->pw_dir));
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> xdg_dir(const EnvLookup& env, const char* variable,
                                             const std::filesystem::path& fallback) {
  if (auto dir = absolute_or_none(env(variable))) return dir;
  if (auto home = home_dir(env)) return *home / fallback;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> user_config_dir(const EnvLookup& env) {
  return xdg_dir(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> user_data_dir(const EnvLookup& env) {
  return xdg_dir(env, "XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::optional<std::filesystem::path> app_config_dir(const EnvLookup& env) {
  auto dir = user_config_dir(env);
  if (!dir) return std::nullopt;
  return *dir / kAppIdentifier;
}

std::optional<std::filesystem::path> app_data_dir(const EnvLookup& env) {
  auto dir = user_data_dir(env);
  if (!dir) return std::nullopt;
  return *dir / kAppIdentifier;
}

}  // namespace quivo::platform
