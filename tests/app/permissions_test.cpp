/*
 * Tests how the application's capability is resolved against the permission catalogue into a set
 * of allowed and denied request names, and how requests and addresses are then judged by that set.
 * Most tests share one set resolved on first use. Tests that need another permission change their
 * own copy of the capability and resolve it again. Whether a request passes depends on its exact
 * name, the window label and the calling origin. The last tests cover the catalogue's contents and
 * the wildcard matcher.
 */
#include "app/permissions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/origins.hpp"

namespace quivo::app {
namespace {

// Resolved once and kept for the whole test process. Resolution throws on an unknown permission
// name, so a bad capability shows up in whichever test calls this first.
const PermissionSet& app_set() {
  static const PermissionSet set = resolve_capability(app_capability(), permission_catalogue());
  return set;
}

// Fixes the window and the origin to ones that pass, so the answer depends on the request name
// alone.
bool allowed(std::string_view request) {
  return request_allowed(app_set(), request, "box", kAppOrigin);
}

TEST(AppCapability, Allows123RequestsByGroupAsListed) {
  std::map<std::string, int> by_group;
  for (const std::string& name : app_set().allowed) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    const std::size_t bar = name.find('|');
    ASSERT_NE(bar, std::string::npos) << name;
    // "plugin:" is 7 characters long, so the group name runs from there to the bar. In
    // "plugin:window|hide" the bar is at 13, and substr(7, 6) gives "window".
    ++by_group[name.substr(7, bar - 7)];
  }
  const std::map<std::string, int> expected{
      {"app", 8},       {"autostart", 3}, {"dialog", 3},  {"event", 4},   {"global-shortcut", 3},
      {"image", 5},     {"menu", 22},     {"opener", 2},  {"path", 9},    {"process", 1},
      {"resources", 1}, {"tray", 16},     {"updater", 4}, {"webview", 4}, {"window", 38},
  };
  // Comparing the maps also catches a group that should not be there. The expected counts add up
  // to 123, the total checked next.
  EXPECT_EQ(by_group, expected);
  EXPECT_EQ(app_set().allowed.size(), 123u);
  EXPECT_TRUE(app_set().denied.empty());
  EXPECT_EQ(app_set().windows, std::vector<std::string>{"*"});
  EXPECT_TRUE(app_set().local);
}

TEST(AppCapability, AllowsWhatThePagesAndServicesUse) {
  for (const char* name :
       {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|hide", "plugin:window|close",
        "plugin:window|show", "plugin:window|start_dragging", "plugin:window|is_visible",
        "plugin:app|framework_version", "plugin:process|restart", "plugin:opener|open_url",
        "plugin:global-shortcut|register", "plugin:updater|download_and_install",
        "plugin:dialog|save", "plugin:autostart|is_enabled",
        "plugin:menu|set_as_help_menu_for_nsapp"}) {
    EXPECT_TRUE(allowed(name)) << name;
  }
}

TEST(AppCapability, RefusesRequestsOutsideTheSet) {
  // Besides real commands left out of the capability, the list holds malformed names: an empty
  // command, a missing prefix, a trailing space and a group in capitals. Names must match exactly,
  // without trimming or case folding.
  for (const char* name :
       {"plugin:process|exit", "plugin:window|maximize", "plugin:window|minimize",
        "plugin:window|set_title", "plugin:global-shortcut|register_all",
        "plugin:global-shortcut|unregister_all", "plugin:opener|open_path", "plugin:app|app_hide",
        "plugin:webview|create_webview", "plugin:nosuch|thing", "plugin:window|", "window|hide",
        "plugin:window|hide ", "plugin:WINDOW|hide", ""}) {
    EXPECT_FALSE(allowed(name)) << name;
  }
}

TEST(AppCapability, HoldsForEveryWindowButOnlyForTheOwnOrigin) {
  // The capability's window pattern is "*", which matches any label, the empty one included.
  for (const char* label : {"box", "settings", "", "anything"}) {
    EXPECT_TRUE(request_allowed(app_set(), "plugin:window|hide", label, kAppOrigin)) << label;
  }
  // Some of these only resemble the application's own origin, such as one that continues it with a
  // further suffix. A prefix comparison would let that one through.
  for (const char* origin : {"https://example.com", "quivo://evil", "http://asset.localhost",
                             "quivo://localhost.evil", "null", ""}) {
    EXPECT_FALSE(request_allowed(app_set(), "plugin:window|hide", "box", origin)) << origin;
  }
}

TEST(AppCapability, ADenialWinsOverAnAllowance) {
  Capability c = app_capability();
  // The capability already allows hiding, so the name ends up both allowed and denied, and the
  // denial must win. The check on "show" proves that the denial touches nothing else.
  c.permissions.push_back("window:deny-hide");
  const PermissionSet set = resolve_capability(c, permission_catalogue());
  EXPECT_FALSE(request_allowed(set, "plugin:window|hide", "box", kAppOrigin));
  EXPECT_TRUE(request_allowed(set, "plugin:window|show", "box", kAppOrigin));
}

TEST(AppCapability, UnknownPermissionIsRefusedWhenResolving) {
  Capability c = app_capability();
  // A name missing from the catalogue stops resolution with an exception instead of being skipped,
  // so a misspelt permission cannot go unnoticed.
  c.permissions.push_back("window:allow-fly");
  EXPECT_THROW(resolve_capability(c, permission_catalogue()), std::invalid_argument);
}

TEST(OpenerScope, AcceptsTheFourSchemesOnly) {
  // The scheme is compared without regard to case, as the capitals in the last address show.
  for (const char* url : {"mailto:someone@example.com", "tel:+8610123456", "http://example.com",
                          "https://example.com/a?b#c", "HTTPS://example.com"}) {
    EXPECT_TRUE(opener_url_allowed(app_set(), url)) << url;
  }
  // Apart from foreign schemes, this covers web addresses without the two slashes, a leading space
  // and the empty string.
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "https:", "http:/x",
        " https://example.com", "data:text/html,x", "smb://host/share", ""}) {
    EXPECT_FALSE(opener_url_allowed(app_set(), url)) << url;
  }
}

TEST(PermissionCatalogue, HoldsTheFrameworkAndServiceGroups) {
  const PermissionCatalogue catalogue = permission_catalogue();
  std::vector<std::string> names;
  std::size_t records = 0;
  for (const PermissionGroup& g : catalogue) {
    names.push_back(g.name);
    records += g.permissions.size();
    // Each group must hold at least one record, since front() is undefined on an empty list, and
    // its first record must be the default one.
    EXPECT_EQ(g.permissions.front().identifier, g.name + ":default");
  }
  // The order of the groups is part of the check, not only their names.
  EXPECT_EQ(names,
            (std::vector<std::string>{"core", "app", "event", "image", "menu", "path", "resources",
                                      "tray", "webview", "window", "autostart", "dialog",
                                      "global-shortcut", "opener", "process", "updater"}));
  EXPECT_GT(records, 300u);
}

TEST(GlobMatch, StarsAndQuestionMarks) {
  // The pattern must cover the whole text: "box" does not match "boxes". A star takes any run of
  // characters, including none and including slashes, while a question mark takes exactly one. For
  // "a*b*c" and "axxbyyc" the stars take "xx" and "yy"; without the final "c" the match fails.
  const struct {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"*", "", true},
      {"*", "box", true},
      {"box", "box", true},
      {"box", "boxes", false},
      {"b?x", "bax", true},
      {"b?x", "bx", false},
      {"http://*", "http://", true},
      {"http://*", "https://x", false},
      {"*.json", "a/b.json", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"**", "x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

}  // namespace
}  // namespace quivo::app
