#include "platform/linux/shortcut_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>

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

// The most address space this process has held at once.
std::uint64_t peak_address_space() {
  std::ifstream status("/proc/self/status");
  std::string key;
  std::uint64_t kib = 0;
  while (status >> key) {
    if (key == "VmPeak:" && status >> kib) return kib * 1024;
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A file too large, or whose declared sizes or offsets reach past where they may, is not handed to
// liblnk, which would reserve what the sizes declare and follow the offsets: the target is then
// unknown, and nothing large is reserved.
TEST(LnkShortcutReader, ReadsOnlyBoundedFilesWhoseDeclaredSizesFit) {
  fixtures::TempDir dir;
  const std::string target = "C:\\Program Files\\Tool\\tool.exe";
  fixtures::write_lnk(dir / "valid.lnk", target);
  const std::string valid = fixtures::read_file(dir / "valid.lnk");
  constexpr std::size_t kLinkInfoAt = 0x4C;  // right after the header: the fixture has no ID list

  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> target;
  };
  std::string hostile = valid;
  put_u32(hostile, kLinkInfoAt, 0x92000000);  // 2.45 GB of link information in a small file
  std::string huge_block = valid;
  put_u32(huge_block, huge_block.size() - 4, 0x80000000);  // an extra block in place of the end
  const Case cases[] = {
      {"valid.lnk", valid, target},
      {"at-the-bound.lnk", valid + std::string(kShortcutFileLimit - valid.size(), '\0'), target},
      {"past-the-bound.lnk", valid + std::string(kShortcutFileLimit + 1 - valid.size(), '\0'),
       std::nullopt},
      {"hostile.lnk", hostile, std::nullopt},
      {"huge-block.lnk", huge_block, std::nullopt},
  };
  const LnkShortcutReader reader;
  for (const auto& c : cases) {
    fixtures::write_file(dir / c.name, c.bytes);
    const std::uint64_t before = peak_address_space();
    EXPECT_EQ(reader.target((dir / c.name).string()), c.target) << c.name;
    EXPECT_LT(peak_address_space() - before, 64u << 20) << c.name;
  }
  // Nothing is waited for: a FIFO in a link's place is no file to read.
  ASSERT_EQ(::mkfifo((dir / "fifo.lnk").c_str(), 0600), 0);
  EXPECT_EQ(reader.target((dir / "fifo.lnk").string()), std::nullopt);
}

}  // namespace
}  // namespace quivo::platform
