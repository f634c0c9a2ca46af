// The application context: the fixed description of the application that the framework reads before
// and while it runs it. Built once by generate_context from constants; nothing changes it
// afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/csp.hpp"
#include "app/frontend_assets.hpp"
#include "app/icon.hpp"
#include "app/permissions.hpp"

namespace quivo::app {

enum class WindowTheme { Light, Dark };

struct WindowSize {
  double width = 0;  // logical pixels
  double height = 0;

  bool operator==(const WindowSize&) const = default;
};

// A window the framework creates by itself when its event loop is ready. Members without an
// initialiser in the context keep the framework defaults written here.
struct WindowDefinition {
  std::string label;
  std::string url = "index.html";  // relative to the application's origin
  std::string title;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  std::optional<double> x;  // position; none means the window system places it
  std::optional<double> y;
  std::optional<WindowSize> min_size;
  std::optional<WindowSize> max_size;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool drag_drop_enabled = true;  // accepts files dropped onto it
  bool incognito = false;         // false: the web view keeps its data
  bool zoom_hotkeys_enabled = false;
  bool javascript_enabled = true;
  bool browser_accelerator_keys = true;
  std::optional<WindowTheme> theme;
  std::optional<std::array<std::uint8_t, 4>> background_color;  // RGBA
  std::optional<std::string> user_agent;
  std::optional<std::string> parent;  // label of the parent window
  std::vector<std::string> effects;
  std::optional<std::string> proxy_url;
};

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;

  bool operator==(const SemanticVersion&) const = default;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string description;
  std::string package_name;
};

// Settings of the update service (its key is "updater").
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the two-line public-key file the packages are signed with
};

struct AppContext {
  // Product metadata. The identifier names the per-user configuration and data folders.
  std::string product_name;
  std::string version;
  std::string identifier;

  std::vector<WindowDefinition> windows;
  Csp csp;
  std::vector<Capability> capabilities;
  std::vector<PermissionSet> permission_sets;  // the capabilities resolved, in the same order
  PermissionCatalogue permission_catalogue;
  UpdaterSettings updater;
  PackageInfo package;
  std::optional<RgbaImage> default_window_icon;
  std::shared_ptr<const FrontendAssets> assets;

  // The window definition with `label`, or null.
  const WindowDefinition* window(std::string_view label) const;
  // Whether a page may make `request` under any of the context's permission sets.
  bool request_allowed(std::string_view request, std::string_view window_label,
                       std::string_view page_origin) const;
  // Whether the URL opener may open `url` for a page.
  bool opener_url_allowed(std::string_view url) const;
};

// The update endpoint, whose host is a build setting.
std::string update_endpoint();

// Builds the context around `assets`. Throws only on memory exhaustion; a failed icon load leaves
// the icon out.
AppContext generate_context(FrontendAssets assets);

// The body of the context thread's work: generate_context's result, unchanged.
AppContext generate_context_entry(FrontendAssets assets);

}  // namespace quivo::app
