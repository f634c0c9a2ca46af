// Which framework and service requests the pages may make. A request is named
// "plugin:GROUP|REQUEST". The catalogue lists, per group, its permission sets and one allow and one
// deny permission per request; a capability grants permissions by identifier to windows and
// origins, and resolves against the catalogue into a PermissionSet that the framework consults on
// every request. Hand-written because the request names and the capability rules are the
// program's own: no library knows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quivo::app {

// URL patterns ('*' matches any run of characters) that scope the URL opener.
struct UrlScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct Permission {
  std::string identifier;  // "window:default", "window:allow-center", "core:default", …
  std::string description;
  std::vector<std::string> allow;  // full request names
  std::vector<std::string> deny;
  UrlScope url_scope;  // the opener's default set carries one
};

struct PermissionGroup {
  std::string name;  // "window", "opener", …
  std::vector<Permission> permissions;
};

using PermissionCatalogue = std::vector<PermissionGroup>;

struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;      // window label patterns
  bool local = true;                     // pages of the application's own origin only
  std::vector<std::string> permissions;  // identifiers in the catalogue
};

// A capability resolved against the catalogue.
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> windows;
  bool local = true;
  std::vector<std::string> allowed;  // sorted, unique full request names
  std::vector<std::string> denied;   // sorted, unique; a denial wins over an allowance
  UrlScope opener_scope;
};

// The groups our framework and its six services define.
PermissionCatalogue permission_catalogue();

// The capability granted to the application's pages: `app-capability`.
Capability app_capability();

// Resolves `capability`. Throws std::invalid_argument for an identifier the catalogue lacks.
PermissionSet resolve_capability(const Capability& capability,
                                 const PermissionCatalogue& catalogue);

// Builds "plugin:GROUP|REQUEST".
std::string request_name(std::string_view group, std::string_view request);

// Whether a page at `page_origin` ("scheme://host[:port]") in the window labelled `window_label`
// may make `request`.
bool request_allowed(const PermissionSet& set, std::string_view request,
                     std::string_view window_label, std::string_view page_origin);

// Whether the URL opener may open `url`: some allow pattern matches and no deny pattern does. The
// scheme is compared without regard to case.
bool opener_url_allowed(const PermissionSet& set, std::string_view url);

// Glob match where '*' stands for any run of characters and '?' for one. Not fnmatch: these
// patterns know no other special character, so a '[' in a pattern (an IPv6 host) stands for
// itself, where fnmatch would read it as the start of a character class.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace quivo::app
