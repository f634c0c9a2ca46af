// The per-user folders of the application: the XDG configuration and data folders joined with the
// application identifier.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quivo::platform {

inline constexpr std::string_view kAppIdentifier = "com.pemrow.quivo";

// Reads an environment variable; std::nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// getenv of this process.
std::optional<std::string> process_env(const char* name);

// $XDG_CONFIG_HOME, else $HOME/.config (else the account's home folder from the password
// database). A relative XDG value is ignored, as the XDG rules ask. std::nullopt when no home
// folder is known.
std::optional<std::filesystem::path> user_config_dir(const EnvLookup& env = process_env);
// $XDG_DATA_HOME, else $HOME/.local/share, by the same rules.
std::optional<std::filesystem::path> user_data_dir(const EnvLookup& env = process_env);

// The two folders joined with kAppIdentifier.
std::optional<std::filesystem::path> app_config_dir(const EnvLookup& env = process_env);
std::optional<std::filesystem::path> app_data_dir(const EnvLookup& env = process_env);

}  // namespace quivo::platform
