// The stored files while another program holds them open without sharing: a change fails and
// leaves the file where and as it is.
#include <gtest/gtest.h>

#include "core/app_handle.hpp"
#include "core/config.hpp"
#include "core/phrase.hpp"
#include "files.hpp"
#include "platform/win32/wide.hpp"
#include "support/log_capture.hpp"

namespace quivo {
namespace {

// Each test gets a new fixture object, so its AppHandle, state and two directories are its own,
// and phrases or settings saved by one test never reach another.
class StoredFilesTest : public testing::Test {
 protected:
  StoredFilesTest() {
    app_.state = std::make_shared<AppState>();
    app_.config_dir = dir_.path() / L"配置";
    app_.data_dir = dir_.path() / L"数据";
  }

  // Opens `file` as a program does that lets no one else read it meanwhile: `share` is 0 (nothing
  // shared) or lets others delete or rename it, and also write to it.
  static platform::win32::Handle hold_without_read_sharing(const std::filesystem::path& file,
                                                           DWORD share) {
    // OPEN_EXISTING means the file must be there already, so both tests save once before they call
    // this. While the handle lives, opening the file for reading fails with a sharing violation,
    // because `share` never holds FILE_SHARE_READ.
    platform::win32::Handle held(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, share,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                               nullptr));
    // EXPECT rather than ASSERT, as the ASSERT macros return without a value and so work only in
    // void functions.
    EXPECT_TRUE(held.valid()) << ::GetLastError();
    return held;
  }

  fixtures::TempDir dir_;
  AppHandle app_;
};

// With FILE_SHARE_DELETE the held file can still be renamed or replaced, so a save that ignored
// the failed read could put a new file in its place. The contents check after each round would
// catch that.
constexpr DWORD kShareModes[] = {0, FILE_SHARE_DELETE, FILE_SHARE_WRITE | FILE_SHARE_DELETE};

TEST_F(StoredFilesTest, APhraseFileHeldByAnotherProgramIsAnErrorAndStaysAsItIs) {
  ASSERT_TRUE(add_phrase(app_, "yy", "易跃", "").ok());
  const auto file = phrases_path(app_);
  const std::string before = fixtures::read_file(file);
  for (const DWORD share : kShareModes) {
    {
      // The inner block closes this handle before the checks below it, which have to read the file
      // themselves.
      const auto held = hold_without_read_sharing(file, share);
      const std::string error = "短语未能保存: 无法读取 phrases.json (";
      const auto added = add_phrase(app_, "zz", "", "");
      ASSERT_FALSE(added.ok()) << share;
      EXPECT_TRUE(added.error().starts_with(error)) << share << ": " << added.error();
      const auto removed = remove_phrase(app_, 1);
      ASSERT_FALSE(removed.ok()) << share;
      EXPECT_TRUE(removed.error().starts_with(error)) << share << ": " << removed.error();
      // A load during the hold gives an empty list and not an error, so a change built on that
      // list would lose the stored phrase.
      EXPECT_TRUE(load_phrases(app_).empty()) << share;
    }
    EXPECT_EQ(fixtures::read_file(file), before) << share;
    EXPECT_EQ(fixtures::file_names(*app_.data_dir),
              (std::vector<std::string>{"phrases.json", "phrases.json.lock"}))
        << share;
    // ASSERT stops here on an empty list, before the next line indexes it.
    ASSERT_EQ(load_phrases(app_).size(), 1u) << share;
    EXPECT_EQ(load_phrases(app_)[0].expansion, "易跃") << share;
  }
}

TEST_F(StoredFilesTest, AConfigFileHeldByAnotherProgramFailsTheSaveAndStaysAsItIs) {
  AppConfig saved;
  saved.shortcuts.toggle_box = "Ctrl+Q";
  ASSERT_TRUE(save_config(app_, saved));
  const auto file = config_path(app_);
  const std::string before = fixtures::read_file(file);
  for (const DWORD share : kShareModes) {
    {
      const auto held = hold_without_read_sharing(file, share);
      // Created after the first save and anew in each round, so the single expected line comes
      // from the failed save.
      test::LogCapture log;
      EXPECT_FALSE(save_config(app_, AppConfig{})) << share;
      ASSERT_EQ(log.lines().size(), 1u) << share;
      EXPECT_EQ(log.lines()[0].level, "WARN");
      EXPECT_TRUE(log.lines()[0].message.starts_with("Failed to write config: cannot read "))
          << share << ": " << log.lines()[0].message;
    }
    EXPECT_EQ(fixtures::read_file(file), before) << share;
    EXPECT_EQ(fixtures::file_names(*app_.config_dir),
              (std::vector<std::string>{"config.json", "config.json.lock"}))
        << share;
    EXPECT_EQ(load_config(app_), saved) << share;
  }
}

}  // namespace
}  // namespace quivo
