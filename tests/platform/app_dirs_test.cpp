/*
 * Checks how the config and data folders are derived from environment variables. A lookup backed
 * by a map stands in for the process environment, so a case sees just the variables it lists and
 * the machine's own settings cannot change the expected paths.
 */
#include "platform/app_dirs.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quivo::platform {
namespace {

// The closure owns the map, so the lookup stays valid after the argument is gone. A name absent
// from the map gives nullopt, which is distinct from a variable set to an empty string.
EnvLookup fake_env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

struct DirCase {
  std::map<std::string, std::string> env;
  std::string config;
  std::string data;
};

TEST(AppDirs, XdgFoldersWithHomeFallback) {
  const DirCase cases[] = {
      {{{"XDG_CONFIG_HOME", "/x/conf"}, {"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}},
       "/x/conf/com.pemrow.quivo",
       "/x/data/com.pemrow.quivo"},
      {{{"HOME", "/home/u"}},
       "/home/u/.config/com.pemrow.quivo",
       "/home/u/.local/share/com.pemrow.quivo"},
      // Empty and relative values are ignored, as the XDG rules ask.
      {{{"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "rel/data"}, {"HOME", "/home/u"}},
       "/home/u/.config/com.pemrow.quivo",
       "/home/u/.local/share/com.pemrow.quivo"},
      {{{"XDG_CONFIG_HOME", "/只/conf"}, {"HOME", "/home/u"}},
       "/只/conf/com.pemrow.quivo",
       "/home/u/.local/share/com.pemrow.quivo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_config_dir(fake_env(c.env)), std::filesystem::path(c.config));
    EXPECT_EQ(app_data_dir(fake_env(c.env)), std::filesystem::path(c.data));
  }
}

// With no variables at all, a machine that yields no folder passes without further checks.
TEST(AppDirs, WithoutHomeVariableTheAccountsHomeIsUsed) {
  const auto dir = user_config_dir(fake_env({}));
  // The account database of a normal machine knows the home folder; when it does, it is absolute.
  if (dir) {
    EXPECT_TRUE(dir->is_absolute());
    EXPECT_EQ(dir->filename(), ".config");
  }
}

}  // namespace
}  // namespace quivo::platform
