/*
 * Answers one page request from the stored files. serve_asset walks a fixed list of fallback
 * paths, takes the content type from the path that answered, and returns other types as stored. An
 * HTML answer is edited as text: the placeholders become nonces and a copy of the policy gains
 * those nonces and the script hashes. The policy text is made last, once every source has been
 * added.
 */
#include "app/asset_protocol.hpp"

#include <sys/random.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace quivo::app {
namespace {

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};

// Extensions stand without their dot, the way content_type_for cuts them from a path. The
// text/html entries also decide which answers serve_asset gives a policy, so "htm" pages are
// treated like "html" ones.
constexpr std::array kContentTypes{
    TypeByExtension{"html", "text/html"},        TypeByExtension{"htm", "text/html"},
    TypeByExtension{"js", "text/javascript"},    TypeByExtension{"mjs", "text/javascript"},
    TypeByExtension{"css", "text/css"},          TypeByExtension{"json", "application/json"},
    TypeByExtension{"map", "application/json"},  TypeByExtension{"svg", "image/svg+xml"},
    TypeByExtension{"png", "image/png"},         TypeByExtension{"jpg", "image/jpeg"},
    TypeByExtension{"jpeg", "image/jpeg"},       TypeByExtension{"gif", "image/gif"},
    TypeByExtension{"webp", "image/webp"},       TypeByExtension{"ico", "image/x-icon"},
    TypeByExtension{"woff", "font/woff"},        TypeByExtension{"woff2", "font/woff2"},
    TypeByExtension{"ttf", "font/ttf"},          TypeByExtension{"txt", "text/plain"},
    TypeByExtension{"wasm", "application/wasm"},
};

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for a negative char other than EOF, which a byte
    // above 127 can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Replaces every `placeholder` in `page` with a fresh nonce and names it in `directive`. A page
// without the placeholder gets no nonce: a nonce in a directive switches off its 'unsafe-inline'.
void apply_nonce(std::string& page, Csp& policy, std::string_view placeholder,
                 std::string_view directive, const NonceSource& nonce) {
  std::size_t at = page.find(placeholder);
  if (at == std::string::npos) return;
  // Drawn once, outside the loop, because every replaced attribute has to carry the same number as
  // the single policy source.
  const std::string value = std::to_string(nonce());
  do {
    page.replace(at, placeholder.size(), value);
    // The search goes on behind the inserted number, so replaced text is not scanned again.
    at = page.find(placeholder, at + value.size());
  } while (at != std::string::npos);
  // A new directive starts with 'self' because a specific directive replaces default-src for its
  // kind of content; without it the page's own files would no longer be covered.
  policy.add_source(directive, "'nonce-" + value + "'", {"'self'"});
}

}  // namespace

std::uint64_t random_nonce() {
  std::uint64_t value = 0;
  auto* out = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  while (filled < sizeof value) {
    // getrandom can return fewer bytes than asked or be interrupted by a signal, so the loop fills
    // the rest and retries on EINTR.
    const ssize_t n = getrandom(out + filled, sizeof value - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(n);
  }
  return value;
}

std::string_view content_type_for(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string_view extension = path.substr(dot + 1);
  for (const TypeByExtension& entry : kContentTypes) {
    if (iequals(entry.extension, extension)) return entry.type;
  }
  return "application/octet-stream";
}

std::optional<AssetResponse> serve_asset(const FrontendAssets& assets, const Csp& policy,
                                         std::string_view path, const NonceSource& nonce) {
  const std::string requested(path);
  // The first stored candidate wins. "/settings" can be answered by "/settings.html", and "/"
  // falls through to "/index.html".
  const std::array<std::string, 4> candidates{requested, requested + ".html",
                                              requested + "/index.html", "/index.html"};
  AssetResponse response;
  std::optional<std::vector<std::uint8_t>> body;
  for (const std::string& candidate : candidates) {
    body = assets.get(candidate);
    if (body) {
      response.path = candidate;
      break;
    }
  }
  if (!body) return std::nullopt;

  response.content_type = std::string(content_type_for(response.path));
  if (response.content_type != "text/html") {
    response.body = std::move(*body);
    return response;
  }

  std::string page(body->begin(), body->end());
  body.reset();
  // The caller's policy stays untouched, so nonces of one response do not pile up in the next.
  Csp page_policy = policy;
  apply_nonce(page, page_policy, kStyleNoncePlaceholder, "style-src", nonce);
  apply_nonce(page, page_policy, kScriptNoncePlaceholder, "script-src", nonce);
  for (std::string_view hash : assets.script_hashes(response.path)) {
    page_policy.add_source("script-src", hash, {"'self'"});
  }
  response.body.assign(page.begin(), page.end());
  response.csp = page_policy.to_string();
  return response;
}

}  // namespace quivo::app
