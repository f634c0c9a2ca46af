// How a page request is answered from the stored page files: path fallbacks, content type, and for
// HTML pages the security policy with this response's nonces and the page's script hashes. The
// framework's asset protocol calls serve_asset and sends the result; it does no GTK or network work
// here. Hand-written because the pages come from memory through the framework's own scheme, not
// from a web server, and every response needs nonces of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/csp.hpp"
#include "app/frontend_assets.hpp"

namespace quivo::app {

// Placeholders the page carries in its nonce attributes; each serve replaces them with a fresh
// number.
inline constexpr std::string_view kStyleNoncePlaceholder = "__QUIVO_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__QUIVO_SCRIPT_NONCE__";

struct AssetResponse {
  std::string path;  // the stored path that answered (after fallbacks)
  std::string content_type;
  std::vector<std::uint8_t> body;
  std::optional<std::string> csp;  // the Content-Security-Policy header; HTML pages only
};

using NonceSource = std::function<std::uint64_t()>;

// A random 64-bit number from the kernel's generator.
std::uint64_t random_nonce();

// The content type for a path, by its extension (case-insensitive); "application/octet-stream" when
// unknown.
std::string_view content_type_for(std::string_view path);

// Answers a request for `path` (the URL path, without query or fragment). Tries the path, the path
// +
// ".html", the path + "/index.html", then "/index.html". For an HTML answer every style-nonce
// placeholder is replaced by one fresh nonce that is also added to "style-src" (likewise script
// nonces for "script-src"), and the page's script hashes are added to "script-src", which is
// created with
// "'self'" first when `policy` lacks it. Nothing when even "/index.html" is missing or unreadable.
std::optional<AssetResponse> serve_asset(const FrontendAssets& assets, const Csp& policy,
                                         std::string_view path,
                                         const NonceSource& nonce = random_nonce);

}  // namespace quivo::app
