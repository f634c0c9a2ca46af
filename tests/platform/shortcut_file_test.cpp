#include "platform/linux/shortcut_file.hpp"

#include <gtest/gtest.h>

#include "lnk_writer.hpp"
#include "temp_dir.hpp"

namespace quivo::platform {
namespace {

TEST(LnkShortcutReader, ReadsTheLocalPath) {
  test::TempDir dir;
  const LnkShortcutReader reader;
  const std::string targets[] = {
      "C:\\Program Files\\Tool\\tool.exe",
      "C:\\Users\\O'Brien\\App.exe",
      "C:\\工具\\‘quoted’ app.exe",
      "/opt/tool/bin/tool",
  };
  for (const auto& target : targets) {
    const auto file = dir / "Tool.lnk";
    test::write_lnk(file, target);
    EXPECT_EQ(reader.target(file.string()), target);
  }
}

TEST(LnkShortcutReader, NothingForFilesThatAreNotLinks) {
  test::TempDir dir;
  test::write_file(dir / "App.exe", "MZ not a link");
  test::write_file(dir / "empty.lnk", "");
  const LnkShortcutReader reader;
  EXPECT_EQ(reader.target((dir / "App.exe").string()), std::nullopt);
  EXPECT_EQ(reader.target((dir / "empty.lnk").string()), std::nullopt);
  EXPECT_EQ(reader.target((dir / "missing.lnk").string()), std::nullopt);
  EXPECT_EQ(reader.target(dir.path().string()), std::nullopt);
}

}  // namespace
}  // namespace quivo::platform
