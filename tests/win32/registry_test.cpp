// The uninstall entries as the index builder reads them from the real registry.
#include "platform/win32/registry.hpp"

#include <gtest/gtest.h>

#include "core/index_sources.hpp"
#include "win32_support.hpp"

namespace quivo {
namespace {

using win32_test::terminated;
using win32_test::TestKey;

const std::wstring kX64Node = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\X64Node";

TEST(Win32Registry, UninstallEntriesGiveTheirRows) {
  // The keys are made in this order, so the enumeration lists them in it under Wine.
  TestKey node(HKEY_LOCAL_MACHINE, kX64Node);
  node.set_text(L"A", L"DisplayName", REG_SZ, terminated(L"Alpha"));
  node.set_text(L"A", L"InstallLocation", REG_SZ, terminated(L"C:\\Alpha"));
  // REG_EXPAND_SZ stays unexpanded; REG_MULTI_SZ joins its strings with line feeds.
  node.set_text(L"B", L"DisplayName", REG_MULTI_SZ, std::wstring(L"Beta\0Two\0\0", 10));
  node.set_text(L"B", L"InstallLocation", REG_EXPAND_SZ, terminated(L"%ProgramFiles%\\Beta"));
  // Chinese text, and an empty install location, which is accepted.
  node.set_text(L"C", L"DisplayName", REG_SZ, terminated(L"易跃工具"));
  node.set_text(L"C", L"InstallLocation", REG_SZ, terminated(L""));
  // No InstallLocation: nothing.
  node.set_text(L"D", L"DisplayName", REG_SZ, terminated(L"Delta"));
  // An empty DisplayName: nothing.
  node.set_text(L"E", L"DisplayName", REG_SZ, terminated(L""));
  node.set_text(L"E", L"InstallLocation", REG_SZ, terminated(L"C:\\E"));
  // A DisplayName that is not text: nothing.
  node.set(L"F", L"DisplayName", REG_DWORD, {1, 0, 0, 0});
  node.set_text(L"F", L"InstallLocation", REG_SZ, terminated(L"C:\\F"));
  // A subkey whose name is not valid UTF-16 is left out, its values however good.
  const std::wstring bad_name(1, static_cast<wchar_t>(0xD800));
  node.set_text(bad_name, L"DisplayName", REG_SZ, terminated(L"Unreadable"));
  node.set_text(bad_name, L"InstallLocation", REG_SZ, terminated(L"C:\\U"));
  // Trailing NULs go, and an unpaired surrogate inside a value becomes U+FFFD.
  node.set_text(L"G", L"DisplayName", REG_SZ, std::wstring(L"Gamma\xDC00\0\0", 8));
  node.set_text(L"G", L"InstallLocation", REG_SZ, terminated(L"D:\\G"));

  std::vector<IndexRow> rows;
  scan_uninstall_entries(platform::Win32Registry(), rows);
  const std::vector<IndexRow> expected = {
      {IndexCategory::kProgram, "Alpha", "C:\\Alpha", "C:\\Alpha", "Alpha"},
      {IndexCategory::kProgram, "Beta\nTwo", "%ProgramFiles%\\Beta", "%ProgramFiles%\\Beta",
       "Beta\nTwo"},
      {IndexCategory::kProgram, "易跃工具", "", "", "易跃工具"},
      {IndexCategory::kProgram, "Gamma\uFFFD", "D:\\G", "D:\\G", "Gamma\uFFFD"},
  };
  EXPECT_EQ(rows, expected);
}

TEST(Win32Registry, MissingKeysAndValues) {
  const platform::Win32Registry registry;
  EXPECT_FALSE(registry.subkey_names("SOFTWARE\\QuivoTest\\Missing").has_value());
  EXPECT_FALSE(registry.value("SOFTWARE\\QuivoTest\\Missing", "DisplayName").has_value());

  TestKey key(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QuivoTest\\Values");
  key.set_text(L"", L"Expand", REG_EXPAND_SZ, terminated(L"%SystemRoot%"));
  key.create(L"empty");
  EXPECT_EQ(registry.subkey_names("SOFTWARE\\QuivoTest\\Values"),
            std::vector<std::string>{"empty"});
  EXPECT_EQ(registry.subkey_names("SOFTWARE\\QuivoTest\\Values\\empty"),
            std::vector<std::string>{});
  EXPECT_FALSE(registry.value("SOFTWARE\\QuivoTest\\Values", "Nothing").has_value());
  const auto value = registry.value("SOFTWARE\\QuivoTest\\Values", "Expand");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, platform::RegistryValueType::kExpandSz);
  EXPECT_EQ(*value, platform::RegistryValue::of_units(platform::RegistryValueType::kExpandSz,
                                                      std::u16string(u"%SystemRoot%\0", 13)));
}

}  // namespace
}  // namespace quivo
