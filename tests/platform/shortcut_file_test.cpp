#include "platform/linux/shortcut_file.hpp"

#include <gtest/gtest.h>

#include "files.hpp"
#include "lnk_writer.hpp"

namespace quivo::platform {
namespace {

TEST(LnkShortcutReader, ReadsTheLocalPath) {
  fixtures::TempDir dir;
  const LnkShortcutReader reader;
  const std::string targets[] = {
      "C:\\Program Files\\Tool\\tool.exe",
      "C:\\Users\\O'Brien\\App.exe",
      "C:\\工具\\‘quoted’ app.exe",
      "/opt/tool/bin/tool",
  };
  for (const auto& target : targets) {
    const auto file = dir / "Tool.lnk";
    fixtures::write_lnk(file, target);
    EXPECT_EQ(reader.target(file.string()), target);
  }
}

TEST(LnkShortcutReader, NothingForFilesThatAreNotLinks) {
  fixtures::TempDir dir;
  fixtures::write_file(dir / "App.exe", "MZ not a link");
  fixtures::write_file(dir / "empty.lnk", "");
  const LnkShortcutReader reader;
  EXPECT_EQ(reader.target((dir / "App.exe").string()), std::nullopt);
  EXPECT_EQ(reader.target((dir / "empty.lnk").string()), std::nullopt);
  EXPECT_EQ(reader.target((dir / "missing.lnk").string()), std::nullopt);
  EXPECT_EQ(reader.target(dir.path().string()), std::nullopt);
}

}  // namespace
}  // namespace quivo::platform
