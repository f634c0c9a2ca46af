// Start with Windows through the current user's Run key and its StartupApproved mark.
#include "platform/win32/autostart.hpp"

#include <gtest/gtest.h>

#include "core/app_handle.hpp"
#include "core/autostart_sync.hpp"
#include "core/config.hpp"
#include "files.hpp"
#include "platform/win32/wide.hpp"
#include "win32_support.hpp"

namespace quivo::platform {
namespace {

using win32_test::TestKey;

// Reads a string value below HKEY_CURRENT_USER. nullopt covers every failure: a missing key or
// value, a type other than REG_SZ, or text too long for the buffer. RegGetValueW makes sure that
// the string is terminated, so it can be used without looking at `size`.
std::optional<std::wstring> run_value(const std::wstring& key, const std::wstring& name) {
  wchar_t data[1024];
  DWORD size = sizeof data;
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, data,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(data);
}

TEST(RegistryAutostart, EnableQueryDisable) {
  TestKey root(HKEY_CURRENT_USER, L"Software\\QuivoTest\\Autostart");
  // The path has a space and non-ASCII characters, so the value read back below shows both the
  // quoting and the conversion from UTF-8.
  const RegistryAutostart service("C:\\Program Files\\易跃\\quivo.exe",
                                  "Software\\QuivoTest\\Autostart\\Run",
                                  "Software\\QuivoTest\\Autostart\\Approved", "Quivo");
  // Comparing the optional with false also fails on nullopt, so a failed query does not pass as
  // "not enabled".
  EXPECT_EQ(service.is_enabled(), false);  // no keys yet
  EXPECT_TRUE(service.disable().ok());     // nothing to remove

  const Result<void> enabled = service.enable();
  ASSERT_TRUE(enabled.ok()) << enabled.error();
  EXPECT_EQ(service.is_enabled(), true);
  EXPECT_EQ(run_value(L"Software\\QuivoTest\\Autostart\\Run", L"Quivo"),
            L"\"C:\\Program Files\\易跃\\quivo.exe\"");

  // Switched off by the user in the shell: the Run value stays, the mark turns odd.
  root.set(L"Approved", L"Quivo", REG_BINARY, {0x03, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4});
  // The Run value is still there, so this false can only come from the mark; enable() then has to
  // undo the mark as well.
  EXPECT_EQ(service.is_enabled(), false);
  ASSERT_TRUE(service.enable().ok());
  EXPECT_EQ(service.is_enabled(), true);

  const Result<void> disabled = service.disable();
  ASSERT_TRUE(disabled.ok()) << disabled.error();
  EXPECT_EQ(service.is_enabled(), false);
  EXPECT_EQ(run_value(L"Software\\QuivoTest\\Autostart\\Run", L"Quivo"), std::nullopt);

  // A Run value without any mark counts as registered.
  root.set_text(L"Run", L"Quivo", REG_SZ, win32_test::terminated(L"\"x.exe\""));
  // The command differs from the service's own path, so the presence of the value decides, not its
  // text.
  EXPECT_EQ(service.is_enabled(), true);
}

// Works on the real Run key of the user who runs the tests, not below QuivoTest; the disable() at
// the end takes the registration out again.
TEST(RegistryAutostart, TheDefaultKeysOfTheUser) {
  const RegistryAutostart service("C:\\Quivo\\quivo.exe");
  ASSERT_TRUE(service.enable().ok());
  EXPECT_EQ(service.is_enabled(), true);
  EXPECT_EQ(run_value(L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Quivo"),
            L"\"C:\\Quivo\\quivo.exe\"");
  wchar_t mark[16];
  // In bytes, not characters: 32 go in as the capacity, and the call replaces them with the length
  // of the stored mark, 12.
  DWORD size = sizeof mark;
  EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER,
                           L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                           L"StartupApproved\\Run",
                           L"Quivo", RRF_RT_REG_BINARY, nullptr, mark, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  ASSERT_TRUE(service.disable().ok());
  EXPECT_EQ(service.is_enabled(), false);
}

TEST(RegistryAutostart, AFailedEnableGivesADisplayableTextAndTheConfigFollowsTheSystem) {
  // Below a volatile key the registry refuses to create a lasting one, so enabling fails there.
  TestKey volatile_root(HKEY_CURRENT_USER, L"Software\\QuivoTest\\Volatile", REG_OPTION_VOLATILE);
  const auto service = std::make_shared<RegistryAutostart>(
      "C:\\Quivo\\quivo.exe", "Software\\QuivoTest\\Volatile\\Run",
      "Software\\QuivoTest\\Volatile\\Approved", "Quivo");
  const Result<void> failed = service->enable();
  ASSERT_FALSE(failed.ok());
  // rfind with position 0 can match only at the start, so this checks that the error begins with
  // the full key path.
  EXPECT_EQ(failed.error().rfind("HKCU\\Software\\QuivoTest\\Volatile\\Run: ", 0), 0u)
      << failed.error();
  // Something has to follow the prefix: a bare key path would not tell the user why it failed.
  EXPECT_GT(failed.error().size(),
            std::string("HKCU\\Software\\QuivoTest\\Volatile\\Run: ").size());

  fixtures::TempDir dir;
  AppHandle app;
  app.state = std::make_shared<AppState>();
  // The test never creates this folder, so reading config.json below also shows that saving makes
  // it.
  app.config_dir = dir.path() / L"配置";
  app.autostart = service;
  // Called with true while the service cannot enable, so both the state in memory and the saved
  // file have to end up false.
  sync_autostart(app, *app.state, true);
  EXPECT_FALSE(lock_state(*app.state)->general.auto_start);
  const std::string saved = fixtures::read_file(dir.path() / L"配置" / L"config.json");
  EXPECT_NE(saved.find("\"autoStart\": false"), std::string::npos) << saved;
}

}  // namespace
}  // namespace quivo::platform
