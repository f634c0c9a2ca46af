/*
 * Turns the application context into the framework's own types. Product data, windows and icon are
 * copied once, when the context is made; page files and permission checks stay live, as callbacks
 * that read the shared application context at each request.
 */
#include "shell/framework_context.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "app/asset_protocol.hpp"
#include "app/origins.hpp"

namespace quivo::shell {
namespace {

// Rounds to the nearest whole number, halves away from zero: 599.5 becomes 600, where a plain cast
// would give 599.
int pixels(double logical) {
  return static_cast<int>(std::lround(logical));
}

fw::AssetResponse serve(const app::AppContext& context, std::string_view path) {
  // A context without an asset source is treated like an unknown path: both end in the 404 below.
  auto served =
      context.assets ? app::serve_asset(*context.assets, context.csp, path) : std::nullopt;
  fw::AssetResponse response;
  if (!served) {
    response.status = 404;
    response.content_type = "text/plain";
    response.body = "Not found";
    return response;
  }
  response.content_type = served->content_type;
  // The policy header is sent only for files that serve_asset gave a policy.
  if (served->csp) response.headers.emplace_back("Content-Security-Policy", *served->csp);
  response.body.assign(served->body.begin(), served->body.end());
  return response;
}

}  // namespace

fw::WindowDefinition framework_window(const app::WindowDefinition& definition) {
  fw::WindowDefinition window;
  window.label = definition.label;
  window.url = definition.url;
  window.title = definition.title;
  window.width = pixels(definition.width);
  window.height = pixels(definition.height);
  // Without a declared minimum the framework's field keeps its default, which is not the same as a
  // minimum of zero.
  if (definition.min_size) {
    window.min_size =
        fw::Size{pixels(definition.min_size->width), pixels(definition.min_size->height)};
  }
  window.resizable = definition.resizable;
  window.decorations = definition.decorations;
  window.transparent = definition.transparent;
  window.always_on_top = definition.always_on_top;
  window.skip_taskbar = definition.skip_taskbar;
  window.shadow = definition.shadow;
  window.visible = definition.visible;
  window.center = definition.center;
  window.focus = definition.focus;
  return window;
}

fw::Image framework_image(const app::RgbaImage& image) {
  return fw::Image{static_cast<int>(image.width), static_cast<int>(image.height), image.rgba};
}

fw::Context framework_context(std::shared_ptr<const app::AppContext> context) {
  fw::Context result;
  // The fields are filled by position, and several are plain strings: a changed order in AppInfo
  // could compile and still mix them up.
  result.info = fw::AppInfo{context->product_name, context->version, context->identifier,
                            std::string(app::kAppScheme), std::string(app::kPageBridge)};
  for (const auto& definition : context->windows) {
    result.windows.push_back(framework_window(definition));
  }
  if (context->default_window_icon) {
    result.default_window_icon = framework_image(*context->default_window_icon);
  }
  // Both callbacks hold the shared pointer by value, so the context lives as long as either of
  // them; a captured reference would dangle once this function returns.
  result.assets = [context](std::string_view path) { return serve(*context, path); };
  result.permissions = [context](std::string_view request, std::string_view window,
                                 std::string_view origin) {
    return context->request_allowed(request, window, origin);
  };
  return result;
}

}  // namespace quivo::shell
