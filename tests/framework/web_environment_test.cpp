#include "framework/web_environment.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quivo::fw::detail {
namespace {

struct Switch {
  const char* name;
  const char* ours;
};

// What the framework sets while the web context and the first web process are made.
constexpr Switch kSwitches[] = {
    {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1"},
    {"GDK_GL", "disable"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"},
};

std::optional<std::string> value(const char* name) {
  const char* v = g_getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void put(const char* name, const std::optional<std::string>& v) {
  if (v) {
    g_setenv(name, v->c_str(), TRUE);
  } else {
    g_unsetenv(name);
  }
}

// The engine and GTK see each switch while the web context is made; programs started afterwards
// do not inherit it, and a value the user chose is never touched.
TEST(WebEnvironment, SwitchesLastOnlyWhileTheWebContextIsMade) {
  for (const Switch& s : kSwitches) {
    struct Case {
      std::optional<std::string> user;
      std::optional<std::string> while_made;
      std::optional<std::string> afterwards;
    } cases[] = {
        {std::nullopt, s.ours, std::nullopt},
        {"0", "0", "0"},
        {"", "", ""},
    };
    const auto saved = value(s.name);
    for (const Case& c : cases) {
      put(s.name, c.user);
      quiet_web_processes();
      EXPECT_EQ(value(s.name), c.while_made) << s.name << " " << c.user.value_or("(unset)");
      web_processes_started();
      EXPECT_EQ(value(s.name), c.afterwards) << s.name << " " << c.user.value_or("(unset)");
    }
    put(s.name, saved);
  }
}

}  // namespace
}  // namespace quivo::fw::detail
