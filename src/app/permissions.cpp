/*
 * Turns the tables of groups into named permissions, resolves a capability's permission names into
 * flat lists, and checks requests and URLs against those lists. permission_catalogue builds the
 * permissions, resolve_capability looks them up by identifier and sorts the results, and
 * request_allowed relies on that sorting for its binary searches. URLs take a separate path
 * through glob patterns. In both checks a denial outweighs a permission, and whatever is not
 * listed is refused.
 */
#include "app/permissions.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <stdexcept>

#include "app/origins.hpp"

namespace quivo::app {
namespace {

using Names = std::initializer_list<std::string_view>;

// One group as its component defines it: every request it offers and the requests of its default
// set.
struct GroupDefinition {
  std::string_view name;
  std::string_view what;
  // Short names with underscores, as in "set_focus". request_name makes the full request from
  // them, and hyphenated makes the permission identifier.
  Names requests;
  // Expected to be a subset of `requests`, though nothing checks it: a name found only here would
  // be allowed by default but get no allow or deny permission of its own.
  Names default_set;
};

// clang-format off
const GroupDefinition kFrameworkGroups[] = {
    {"app", "the application's queries",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "framework_version", "identifier",
      "name", "register_listener", "remove_listener", "supports_multiple_windows", "version"},
     {"bundle_type", "framework_version", "identifier", "name", "register_listener",
      "remove_listener", "supports_multiple_windows", "version"}},
    {"event", "application events",
     {"emit", "emit_to", "listen", "unlisten"},
     {"emit", "emit_to", "listen", "unlisten"}},
    {"image", "images",
     {"from_bytes", "from_path", "new", "rgba", "size"},
     {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", "menus",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
      "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"},
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
      "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"path", "path utilities",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory", "resolve_external_bin"},
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory", "resolve_external_bin"}},
    {"resources", "framework resources",
     {"close"},
     {"close"}},
    {"tray", "tray icons",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_templated",
      "set_icon_with_as_template", "set_menu", "set_native_icon", "set_show_menu_on_left_click",
      "set_show_menu_on_right_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
      "show_menu"},
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_templated",
      "set_icon_with_as_template", "set_menu", "set_native_icon", "set_show_menu_on_left_click",
      "set_show_menu_on_right_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
      "show_menu"}},
    {"webview", "web views",
     {"create_webview", "get_all_webviews", "internal_toggle_devtools", "set_webview_focus",
      "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
      "webview_position", "webview_size"},
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", "windows",
     {"activity_name", "available_monitors", "center", "close", "create", "current_monitor",
      "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
      "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
      "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
      "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
      "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier",
      "set_always_on_top", "set_decorations", "set_focus", "set_fullscreen", "set_icon",
      "set_max_size", "set_min_size", "set_position", "set_resizable", "set_size",
      "set_skip_taskbar", "set_title", "show", "start_dragging", "theme", "title",
      "toggle_maximize", "unmaximize", "unminimize"},
     {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
      "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
      "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
      "title"}},
};

// An empty default set still yields a "default" permission, but one that grants nothing. That is
// why app_capability names single requests for global-shortcut and process. The opener's default
// leaves out open_path, which therefore needs "opener:allow-open-path".
const GroupDefinition kServiceGroups[] = {
    {"autostart", "the start-at-logon service",
     {"disable", "enable", "is_enabled"},
     {"disable", "enable", "is_enabled"}},
    {"dialog", "the dialog service",
     {"message", "open", "save"},
     {"message", "open", "save"}},
    {"global-shortcut", "the global-shortcut service",
     {"is_registered", "register", "register_all", "unregister", "unregister_all"},
     {}},
    {"opener", "the URL opener service",
     {"open_path", "open_url", "reveal_item_in_dir"},
     {"open_url", "reveal_item_in_dir"}},
    {"process", "the process service",
     {"exit", "restart"},
     {}},
    {"updater", "the update service",
     {"check", "download", "download_and_install", "install"},
     {"check", "download", "download_and_install", "install"}},
};
// clang-format on

const std::initializer_list<std::string_view> kOpenerUrls = {"mailto:*", "tel:*", "http://*",
                                                             "https://*"};

// Used for permission identifiers only: "is_registered" becomes "is-registered" there, while the
// request being checked keeps its underscore.
std::string hyphenated(std::string_view request) {
  std::string out(request);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::vector<std::string> full_names(std::string_view group, Names requests) {
  std::vector<std::string> names;
  names.reserve(requests.size());
  for (std::string_view r : requests) names.push_back(request_name(group, r));
  return names;
}

// Produces the default permission followed by an allow and a deny permission for each request, so
// a group of 3 requests has 1 + 2 * 3 = 7 permissions. For "open_url" in "opener",
// "opener:allow-open-url" allows "plugin:opener|open_url".
PermissionGroup make_group(const GroupDefinition& def) {
  PermissionGroup group{std::string(def.name), {}};
  const std::string prefix = std::string(def.name) + ":";
  Permission default_set{prefix + "default",
                         "Default permissions for " + std::string(def.what),
                         full_names(def.name, def.default_set),
                         {},
                         {}};
  // The URL patterns hang on the opener's default permission alone. A capability with just
  // "opener:allow-open-url" may make the request, but its empty scope matches no URL.
  if (def.name == "opener") {
    for (std::string_view pattern : kOpenerUrls) default_set.url_scope.allow.emplace_back(pattern);
  }
  group.permissions.push_back(std::move(default_set));
  for (std::string_view r : def.requests) {
    const std::string full = request_name(def.name, r);
    group.permissions.push_back(
        {prefix + "allow-" + hyphenated(r), "Allows " + full, {full}, {}, {}});
    group.permissions.push_back(
        {prefix + "deny-" + hyphenated(r), "Denies " + full, {}, {full}, {}});
  }
  return group;
}

void sort_unique(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

std::string lower_scheme(std::string_view url) {
  std::string out(url);
  const std::size_t colon = out.find(':');
  if (colon == std::string::npos) return out;
  for (std::size_t i = 0; i < colon; ++i) {
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  }
  return out;
}

}  // namespace

// The single place that defines the spelling of a full request, for example "plugin:window|show".
// Requests are compared as whole strings, so callers of request_allowed have to pass exactly this
// form.
std::string request_name(std::string_view group, std::string_view request) {
  std::string name = "plugin:";
  name += group;
  name += '|';
  name += request;
  return name;
}

PermissionCatalogue permission_catalogue() {
  PermissionCatalogue catalogue;
  // "core:default" gathers the default sets of the framework's own groups.
  Permission core_default{
      "core:default", "Default permissions of the framework's core groups", {}, {}, {}};
  // Service groups are left out on purpose of the name: "core:default" does not grant autostart,
  // dialog or updater requests, which a capability has to name itself.
  for (const GroupDefinition& def : kFrameworkGroups) {
    for (std::string_view r : def.default_set) {
      core_default.allow.push_back(request_name(def.name, r));
    }
  }
  catalogue.push_back({"core", {std::move(core_default)}});
  for (const GroupDefinition& def : kFrameworkGroups) catalogue.push_back(make_group(def));
  for (const GroupDefinition& def : kServiceGroups) catalogue.push_back(make_group(def));
  return catalogue;
}

Capability app_capability() {
  Capability c;
  c.identifier = "app-capability";
  c.description = "Permissions of the launcher's pages";
  // The pattern matches every window label, so windows created later are covered as well. What
  // limits the capability is `local`, which ties it to pages of kAppOrigin.
  c.windows = {"*"};
  c.local = true;
  // Each identifier must exist in the catalogue, or resolving fails. Overlap does no harm:
  // "core:default" already contains the requests of "window:default", and the duplicates are
  // removed when the set is resolved. The window entries below add requests that change a window,
  // which its default set mostly leaves out.
  c.permissions = {
      "core:default",
      "window:default",
      "window:allow-center",
      "window:allow-close",
      "window:allow-create",
      "window:allow-hide",
      "window:allow-set-always-on-top",
      "window:allow-set-focus",
      "window:allow-set-position",
      "window:allow-set-size",
      "window:allow-show",
      "window:allow-start-dragging",
      "autostart:default",
      "dialog:default",
      "opener:default",
      "updater:default",
      "global-shortcut:allow-is-registered",
      "global-shortcut:allow-register",
      "global-shortcut:allow-unregister",
      "process:allow-restart",
  };
  return c;
}

PermissionSet resolve_capability(const Capability& capability,
                                 const PermissionCatalogue& catalogue) {
  // The index holds views and pointers into `catalogue`, which stays unchanged while the function
  // runs. emplace keeps the first permission if an identifier occurs twice.
  std::map<std::string_view, const Permission*> by_id;
  for (const PermissionGroup& group : catalogue) {
    for (const Permission& p : group.permissions) by_id.emplace(p.identifier, &p);
  }
  PermissionSet set;
  set.identifier = capability.identifier;
  set.windows = capability.windows;
  set.local = capability.local;
  for (const std::string& id : capability.permissions) {
    auto it = by_id.find(id);
    if (it == by_id.end()) {
      // An unknown name stops the resolution instead of being skipped, so a misspelt deny
      // permission cannot silently drop out.
      throw std::invalid_argument("capability " + capability.identifier +
                                  " names unknown permission " + id);
    }
    const Permission& p = *it->second;
    set.allowed.insert(set.allowed.end(), p.allow.begin(), p.allow.end());
    set.denied.insert(set.denied.end(), p.deny.begin(), p.deny.end());
    // Scopes are collected only from opener permissions. Patterns from several of them are joined,
    // and a deny pattern from one applies to the URLs another allows.
    if (id.starts_with("opener:")) {
      auto& scope = set.opener_scope;
      scope.allow.insert(scope.allow.end(), p.url_scope.allow.begin(), p.url_scope.allow.end());
      scope.deny.insert(scope.deny.end(), p.url_scope.deny.begin(), p.url_scope.deny.end());
    }
  }
  // request_allowed uses binary search, which gives wrong answers on unsorted lists. Any code that
  // fills or extends a PermissionSet must restore this order.
  sort_unique(set.allowed);
  sort_unique(set.denied);
  return set;
}

bool request_allowed(const PermissionSet& set, std::string_view request,
                     std::string_view window_label, std::string_view page_origin) {
  // A local set demands the exact origin, without a trailing slash or path. A set that is not
  // local skips this test and accepts every origin.
  if (set.local && page_origin != kAppOrigin) return false;
  const bool window_matches =
      std::any_of(set.windows.begin(), set.windows.end(),
                  [&](const std::string& pattern) { return glob_match(pattern, window_label); });
  if (!window_matches) return false;
  // Checked before the allowed list so that a denial wins when a request stands in both. With
  // "window:default" and "window:deny-theme", "plugin:window|theme" is refused although the
  // default set allows it.
  if (std::binary_search(set.denied.begin(), set.denied.end(), request)) return false;
  return std::binary_search(set.allowed.begin(), set.allowed.end(), request);
}

bool opener_url_allowed(const PermissionSet& set, std::string_view url) {
  // Patterns are compared case-sensitively and written with lower-case schemes, so "MAILTO:x" has
  // to become "mailto:x" before it can match "mailto:*".
  const std::string normalized = lower_scheme(url);
  auto matches = [&](const std::string& pattern) { return glob_match(pattern, normalized); };
  const auto& scope = set.opener_scope;
  // An empty allow list refuses every URL, since any_of over nothing is false. An empty deny list
  // blocks nothing.
  return std::any_of(scope.allow.begin(), scope.allow.end(), matches) &&
         std::none_of(scope.deny.begin(), scope.deny.end(), matches);
}

// The whole text must match, with case. '*' stands for any run of characters, including none and
// including '/', and '?' for exactly one. There is no escape, so a pattern cannot ask for a
// literal star.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear in practice, no recursion.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // The star is tested before the literal comparison. Otherwise a '*' in the text would use up
    // the pattern's star as an ordinary character, and "*a" would fail on "*xa".
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing; `resume` marks where its run begins. Only the latest
      // star is remembered, because a longer run for an earlier one could not open up a match that
      // the later star cannot reach.
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and the pattern restarts behind it.
      // For "a*bc" on "abxbc", "b" matches at 1 but "c" fails on "x"; the star then grows to "b"
      // and "bx", and "bc" matches at 3.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Leftover stars match nothing, so "tel:*" accepts "tel:". Any other leftover means the text was
  // too short, as with "a?" on "a".
  return p == pattern.size();
}

}  // namespace quivo::app
