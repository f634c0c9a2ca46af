// The Start Menu program folders, found through APPDATA and ProgramData, with shortcut targets
// read through the shell's link object.
// clang-format off
#include <windows.h>  // before the other Windows headers, which need its types
// clang-format on
#include <gtest/gtest.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>

#include "core/index_sources.hpp"
#include "files.hpp"
#include "lnk_writer.hpp"
#include "platform/path_text.hpp"
#include "platform/win32/environment.hpp"
#include "platform/win32/registry.hpp"
#include "platform/win32/shortcut_file.hpp"
#include "win32_support.hpp"

namespace quivo {
namespace {

using platform::path_to_text;

std::filesystem::path programs_below(const std::filesystem::path& base) {
  return base / L"Microsoft" / L"Windows" / L"Start Menu" / L"Programs";
}

TEST(ShellLinkReader, ReadsTheTargetOfALinkAndNothingFromOtherFiles) {
  fixtures::TempDir dir;
  const auto target = dir.path() / L"程序" / L"编辑器.exe";
  fixtures::write_file(target, "MZ");
  win32_test::make_shortcut(dir.path() / L"编辑器.lnk", target);
  fixtures::write_file(dir.path() / L"damaged.lnk", std::string("L\0\0\0garbage", 11));
  fixtures::write_file(dir.path() / L"plain.exe", "MZ");

  const platform::ShellLinkReader reader;
  EXPECT_EQ(reader.target(path_to_text(dir.path() / L"编辑器.lnk")), path_to_text(target));
  EXPECT_EQ(reader.target(path_to_text(dir.path() / L"damaged.lnk")), std::nullopt);
  EXPECT_EQ(reader.target(path_to_text(dir.path() / L"plain.exe")), std::nullopt);
  EXPECT_EQ(reader.target(path_to_text(dir.path() / L"missing.lnk")), std::nullopt);
}

TEST(ShellLinkReader, ReadsALinkWithoutAnItemList) {
  // Only the location block, written by another program, with the path in both its fields.
  fixtures::TempDir dir;
  fixtures::write_lnk(dir.path() / L"bare.lnk", "C:\\Tools\\tool.exe");
  EXPECT_EQ(platform::ShellLinkReader().target(path_to_text(dir.path() / L"bare.lnk")),
            "C:\\Tools\\tool.exe");
  // Windows reads the Unicode field; Wine reads the ANSI one, where the Chinese characters are
  // question marks: no path at all then, never one with question marks.
  fixtures::write_lnk(dir.path() / L"wide.lnk", "C:\\Tools\\工具.exe");
  const auto wide = platform::ShellLinkReader().target(path_to_text(dir.path() / L"wide.lnk"));
  EXPECT_TRUE(wide == std::nullopt || wide == "C:\\Tools\\工具.exe") << *wide;
}

// The most address space this process has held at once.
std::uint64_t peak_address_space() {
  VM_COUNTERS counters{};
  if (::NtQueryInformationProcess(::GetCurrentProcess(), ProcessVmCounters, &counters,
                                  sizeof counters, nullptr) != 0) {
    return 0;
  }
  return counters.PeakVirtualSize;
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A file too large, or whose declared sizes or offsets reach past where they may, is not handed
// to the link object, which would reserve what the sizes declare: the target is then unknown,
// and nothing large is reserved.
TEST(ShellLinkReader, ReadsOnlyBoundedFilesWhoseDeclaredSizesFit) {
  fixtures::TempDir dir;
  const std::string target = "C:\\Tools\\tool.exe";
  fixtures::write_lnk(dir.path() / L"valid.lnk", target);
  const std::string valid = fixtures::read_file(dir.path() / L"valid.lnk");
  constexpr std::size_t kLinkInfoAt = 0x4C;  // right after the header: the fixture has no ID list

  std::string hostile = valid;
  put_u32(hostile, kLinkInfoAt, 0x92000000);  // 2.45 GB of link information in a small file
  std::string huge_block = valid;
  put_u32(huge_block, huge_block.size() - 4, 0x80000000);  // an extra block in place of the end
  struct Case {
    const wchar_t* name;
    std::string bytes;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {L"valid.lnk", valid, target},
      {L"at-the-bound.lnk", valid + std::string(platform::kShortcutFileLimit - valid.size(), '\0'),
       target},
      {L"past-the-bound.lnk",
       valid + std::string(platform::kShortcutFileLimit + 1 - valid.size(), '\0'), std::nullopt},
      {L"hostile.lnk", hostile, std::nullopt},
      {L"huge-block.lnk", huge_block, std::nullopt},
  };
  const platform::ShellLinkReader reader;
  for (const auto& c : cases) {
    fixtures::write_file(dir.path() / c.name, c.bytes);
    const std::uint64_t before = peak_address_space();
    EXPECT_EQ(reader.target(path_to_text(dir.path() / c.name)), c.target) << c.name;
    EXPECT_LT(peak_address_space() - before, 64u << 20) << c.name;
  }
}

TEST(StartMenu, EntriesOfBothRootsWithTheirTargets) {
  fixtures::TempDir dir;
  const auto user = dir.path() / L"用户" / L"AppData" / L"Roaming";
  const auto common = dir.path() / L"公共";
  const auto user_programs = programs_below(user);
  const auto common_programs = programs_below(common);
  const auto tool = dir.path() / L"bin" / L"tool.exe";
  const auto viewer = dir.path() / L"bin" / L"看图.exe";
  fixtures::write_file(tool, "MZ");
  fixtures::write_file(viewer, "MZ");

  win32_test::make_shortcut(user_programs / L"Tool.exe.lnk", tool);
  fixtures::write_file(user_programs / L"Damaged.lnk", "not a link");
  fixtures::write_file(user_programs / L"App.exe", "MZ");
  win32_test::make_shortcut(user_programs / L"Upper.LNK", tool);            // suffix case matters
  win32_test::make_shortcut(user_programs / L"Sub" / L"Nested.lnk", tool);  // not entered
  fixtures::write_file(user_programs / L"readme.txt", "");
  win32_test::make_shortcut(common_programs / L"看图.lnk", viewer);

  win32_test::ScopedEnv appdata(L"APPDATA", user.native());
  win32_test::ScopedEnv program_data(L"ProgramData", common.native());
  const platform::Win32Environment environment;
  const platform::Win32Registry registry;
  const platform::ShellLinkReader shortcuts;
  std::vector<IndexRow> rows;
  scan_start_menu({environment, registry, shortcuts}, rows);

  const auto row = [](const std::string& name, const std::filesystem::path& entry,
                      const std::string& target, const std::string& file_name) {
    return IndexRow{IndexCategory::kProgram, name, path_to_text(entry), target, file_name};
  };
  // The user's root comes first; inside a root the system's listing order holds.
  std::vector<IndexRow> user_rows(rows.begin(), rows.end() - 1);
  std::sort(user_rows.begin(), user_rows.end(),
            [](const IndexRow& a, const IndexRow& b) { return a.name < b.name; });
  const std::vector<IndexRow> expected_user = {
      row("App", user_programs / L"App.exe", path_to_text(user_programs / L"App.exe"), "App.exe"),
      row("Damaged", user_programs / L"Damaged.lnk", path_to_text(user_programs / L"Damaged.lnk"),
          "Damaged.lnk"),
      row("Tool", user_programs / L"Tool.exe.lnk", path_to_text(tool), "Tool.exe.lnk"),
  };
  EXPECT_EQ(user_rows, expected_user);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(),
            row("看图", common_programs / L"看图.lnk", path_to_text(viewer), "看图.lnk"));
}

TEST(StartMenu, UnsetVariablesGiveNoRoots) {
  win32_test::ScopedEnv appdata(L"APPDATA", std::nullopt);
  win32_test::ScopedEnv program_data(L"ProgramData", std::nullopt);
  const platform::Win32Environment environment;
  const platform::Win32Registry registry;
  const platform::ShellLinkReader shortcuts;
  std::vector<IndexRow> rows;
  scan_start_menu({environment, registry, shortcuts}, rows);
  EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace quivo
