#include "framework/web_environment.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quivo::fw::detail {
namespace {

constexpr const char* kSwitch = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";

std::optional<std::string> value() {
  const char* v = g_getenv(kSwitch);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// The engine sees the switch while the web context is made; programs started afterwards do not
// inherit it, and a value the user chose is never touched.
TEST(WebEnvironment, MonitorSwitchLastsOnlyWhileTheWebContextIsMade) {
  struct Case {
    std::optional<std::string> user;
    std::optional<std::string> while_made;
    std::optional<std::string> afterwards;
  } cases[] = {
      {std::nullopt, "1", std::nullopt},
      {"0", "0", "0"},
      {"1", "1", "1"},
  };
  const auto saved = value();
  for (const Case& c : cases) {
    if (c.user) {
      g_setenv(kSwitch, c.user->c_str(), TRUE);
    } else {
      g_unsetenv(kSwitch);
    }
    quiet_web_processes();
    EXPECT_EQ(value(), c.while_made) << c.user.value_or("(unset)");
    web_processes_started();
    EXPECT_EQ(value(), c.afterwards) << c.user.value_or("(unset)");
  }
  if (saved) {
    g_setenv(kSwitch, saved->c_str(), TRUE);
  } else {
    g_unsetenv(kSwitch);
  }
}

}  // namespace
}  // namespace quivo::fw::detail
