// The names the pages know the application by: their own scheme and origin, the bridge object they
// call the program through, and the asset-protocol and command-channel sources the security
// policy names (nothing is served under those two; they widen nothing).
#pragma once

#include <string_view>

namespace quivo::app {

inline constexpr std::string_view kAppScheme = "quivo";
inline constexpr std::string_view kAppOrigin = "quivo://localhost";
// The global object through which the pages reach the program (window.__QUIVO__).
inline constexpr std::string_view kPageBridge = "__QUIVO__";
// The window page's address relative to kAppOrigin.
inline constexpr std::string_view kAppPage = "index.html";

inline constexpr std::string_view kAssetSchemeSource = "asset:";
inline constexpr std::string_view kAssetOrigin = "http://asset.localhost";
inline constexpr std::string_view kIpcSchemeSource = "ipc:";
inline constexpr std::string_view kIpcOrigin = "http://ipc.localhost";

}  // namespace quivo::app
