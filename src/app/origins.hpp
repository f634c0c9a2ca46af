// The origins our framework serves: the pages' own scheme, and the asset-protocol and
// command-channel sources the security policy names (nothing is served under those two; they widen
// nothing).
#pragma once

#include <string_view>

namespace quivo::app {

inline constexpr std::string_view kAppScheme = "quivo";
inline constexpr std::string_view kAppOrigin = "quivo://localhost";
// The window page's address relative to kAppOrigin.
inline constexpr std::string_view kAppPage = "index.html";

inline constexpr std::string_view kAssetSchemeSource = "asset:";
inline constexpr std::string_view kAssetOrigin = "http://asset.localhost";
inline constexpr std::string_view kIpcSchemeSource = "ipc:";
inline constexpr std::string_view kIpcOrigin = "http://ipc.localhost";

}  // namespace quivo::app
