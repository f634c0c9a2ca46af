/*
 * Assembles the application's fixed description and answers questions about it. generate_context
 * fills the fields in dependency order: capabilities and the permission catalogue come first,
 * since the permission sets are resolved from both. The query methods then read only the finished
 * windows and permission sets.
 */
#include "app/context.hpp"

#include <algorithm>

#include "app/origins.hpp"
#include "app/version.hpp"

#ifndef QUIVO_UPDATER_HOST
#error "QUIVO_UPDATER_HOST must be defined by the build"
#endif

namespace quivo::app {
namespace {

// Base64 of the public-key file (comment line, key line) that update packages are signed with.
constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREY5RDQ5OEE3RDk4NEU2MgpSV1JpVHBoOWlrbWQzeX"
    "Zi"
    "c0RCd25OY1cwOHlPdFlpaERGWlRPOU0rSHFZWUF6WUM4eWZUMzFkRwo=";

// Fields not set here keep the defaults of WindowDefinition. The window starts hidden, so it has
// to be shown after it is created.
WindowDefinition box_window() {
  WindowDefinition w;
  w.label = "box";
  w.url = std::string(kAppPage);
  w.title = "易跃 Quivo";
  w.width = 600;
  w.height = 400;
  w.center = true;
  w.resizable = false;
  w.transparent = true;
  w.visible = false;
  w.decorations = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.shadow = false;
  return w;
}

// There is no script-src here, so scripts fall under default-src until serve_asset adds that
// directive for a page.
Csp app_policy() {
  return Csp{
      {"default-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", std::string(kAssetSchemeSource), std::string(kAssetOrigin), "data:"}},
      {"connect-src", {"'self'", std::string(kIpcSchemeSource), std::string(kIpcOrigin)}},
  };
}

}  // namespace

// The pointer refers into `windows` and ends with that vector or with a change that moves its
// elements. For equal labels the first definition is returned.
const WindowDefinition* AppContext::window(std::string_view label) const {
  auto it = std::find_if(windows.begin(), windows.end(),
                         [&](const WindowDefinition& w) { return w.label == label; });
  return it == windows.end() ? nullptr : &*it;
}

// One set that allows the request is enough. A denial counts only inside its own set and does not
// cancel another set's permission.
bool AppContext::request_allowed(std::string_view request, std::string_view window_label,
                                 std::string_view page_origin) const {
  return std::any_of(permission_sets.begin(), permission_sets.end(), [&](const PermissionSet& s) {
    // The app:: prefix is needed: inside this method the plain name finds the member, which hides
    // the free function taking a set.
    return app::request_allowed(s, request, window_label, page_origin);
  });
}

bool AppContext::opener_url_allowed(std::string_view url) const {
  return std::any_of(permission_sets.begin(), permission_sets.end(),
                     [&](const PermissionSet& s) { return app::opener_url_allowed(s, url); });
}

std::string update_endpoint() {
  return std::string("https://") + QUIVO_UPDATER_HOST + "/quivo/latest.json";
}

AppContext generate_context(FrontendAssets assets) {
  AppContext ctx;
  ctx.product_name = "Quivo";
  ctx.version = std::string(kVersion);
  ctx.identifier = "com.pemrow.quivo";
  ctx.windows.push_back(box_window());
  ctx.csp = app_policy();
  ctx.capabilities.push_back(app_capability());
  ctx.permission_catalogue = permission_catalogue();
  // Keeps the sets in the order of the capabilities. An identifier missing from the catalogue
  // makes resolve_capability throw.
  for (const Capability& c : ctx.capabilities) {
    ctx.permission_sets.push_back(resolve_capability(c, ctx.permission_catalogue));
  }
  ctx.updater.endpoints = {update_endpoint()};
  ctx.updater.pubkey = std::string(kUpdaterPubkey);
  ctx.package = {"Quivo",
                 {kVersionMajor, kVersionMinor, kVersionPatch},
                 "易跃 Quivo - Windows 快速启动器",
                 "quivo"};
  ctx.default_window_icon = load_icon(kDefaultIconSize);
  ctx.assets = std::make_shared<const FrontendAssets>(std::move(assets));
  return ctx;
}

AppContext generate_context_entry(FrontendAssets assets) {
  return generate_context(std::move(assets));
}

}  // namespace quivo::app
