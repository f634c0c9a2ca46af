/*
 * Runs save_general and save_shortcuts against a test app and checks their effects: the record
 * goes into the shared state and config.json, and start at logon, the index or the hotkey follows
 * it. A failed write or registration is listed in the returned SaveResult without undoing the
 * rest, while a text the hotkey grammar rejects changes nothing. The fixture counts registrations,
 * decides their outcome and captures the log, which is how the tests see rebuilds and write
 * failures.
 */
#include "core/config_commands.hpp"

#include <gtest/gtest.h>

#include "core/index_rebuild.hpp"
#include "core_fixture.hpp"

namespace quivo {
namespace {

class ConfigCommandsTest : public ::testing::Test {
 protected:
  ConfigCommandsTest() {
    // Replaces the shell's hotkey registration. It reads registers_ at the time of the call, so a
    // test can switch the outcome after construction.
    t_.app.register_toggle_box = [this](const AppHandle&) {
      ++registrations_;
      return registers_;
    };
  }
  std::string config_file() const { return fixtures::read_file(t_.dir / "config/config.json"); }
  // Returns a copy, as the temporary guard releases the lock at the end of the statement and a
  // reference would be read without it.
  AppConfig stored() { return *t_.app.state->lock(); }
  test::TestApp t_;
  test::LogCapture log_;
  int registrations_ = 0;
  bool registers_ = true;  // what the shell's registration answers
};

TEST_F(ConfigCommandsTest, SaveGeneralStoresTheWholeRecordAndSavesIt) {
  GeneralConfig general;
  general.auto_start = false;
  general.locale = "zh-CN";
  general.theme = Theme::Light;
  general.blacklist_dirs = {"node_modules"};
  EXPECT_EQ(save_general(t_.app, general), (SaveResult{true, std::nullopt}));
  EXPECT_EQ(stored().general, general);
  EXPECT_NE(config_file().find("\"locale\": \"zh-CN\""), std::string::npos);

  // An empty record brings back the defaults, locale gone.
  EXPECT_EQ(save_general(t_.app, GeneralConfig{}), (SaveResult{true, std::nullopt}));
  EXPECT_EQ(stored().general, GeneralConfig{});
  EXPECT_EQ(config_file().find("locale"), std::string::npos);
}

TEST_F(ConfigCommandsTest, SaveGeneralFollowsStartAtLogon) {
  // Enabled first, so that switching it off is a visible change.
  t_.autostart->enable().ok();
  GeneralConfig general;
  general.auto_start = false;
  save_general(t_.app, general);
  EXPECT_FALSE(t_.autostart->enabled());
  general.auto_start = true;
  save_general(t_.app, general);
  EXPECT_TRUE(t_.autostart->enabled());
}

TEST_F(ConfigCommandsTest, SaveGeneralRebuildsOnlyWhenTheSearchFoldersDiffer) {
  fixtures::write_file(t_.dir / "a/one.exe", "");
  const std::string a = (t_.dir / "a").string();
  const std::string b = (t_.dir / "b").string();
  struct Step {
    std::vector<std::string> paths;
    std::vector<std::string> blacklist;
    bool rebuild;
  };
  // The steps build on each other: rebuild tells whether paths differ from those of the step
  // before. Texts are compared in order, so swapping a and b or adding a slash counts as a change.
  const Step steps[] = {
      {{}, {}, false},              // unchanged (empty)
      {{a}, {}, true},              // added
      {{a}, {"x"}, false},          // blacklist alone
      {{a, b}, {"x"}, true},        // added
      {{b, a}, {"x"}, true},        // reordered
      {{b, a}, {"x"}, false},       // unchanged
      {{b, a + "/"}, {"x"}, true},  // a different text for the same folder
      {{}, {"x"}, true},            // removed
  };
  std::size_t rebuilds = 0;
  for (const auto& step : steps) {
    GeneralConfig general;
    general.search_paths = step.paths;
    general.blacklist_dirs = step.blacklist;
    EXPECT_TRUE(save_general(t_.app, general).ok);
    // Rebuilds run on their own threads; without this wait the count below could miss their
    // messages.
    wait_for_reindex_threads();
    rebuilds += step.rebuild;
    // A rebuild logs two INFO lines. After the fourth step two rebuilds have run, so four lines
    // are expected, and ten after the last step.
    EXPECT_EQ(test::messages(log_, "INFO", "quivo_lib::index").size(), 2 * rebuilds)
        << step.paths.size();
  }
  EXPECT_EQ(get_index_stats(t_.app).files, 0u);  // the last rebuild used the stored lists
}

TEST_F(ConfigCommandsTest, SaveShortcutsStoresAcceptedTextsAsSent) {
  // Blanks and letter case are kept, not normalized, and the empty text goes through registration
  // too, which makes three calls.
  for (const char* text : {"Ctrl+Shift+K", " alt + space ", ""}) {
    EXPECT_EQ(save_shortcuts(t_.app, Shortcuts{text}), (SaveResult{true, std::nullopt})) << text;
    EXPECT_EQ(stored().shortcuts.toggle_box, text);
    EXPECT_NE(config_file().find(std::string("\"toggleBox\": \"") + text + "\""),
              std::string::npos);
  }
  EXPECT_EQ(registrations_, 3);
}

TEST_F(ConfigCommandsTest, SaveShortcutsRefusesTextsTheGrammarRejects) {
  save_shortcuts(t_.app, Shortcuts{"Alt+K"});
  const std::string before = config_file();
  // These are refused before anything happens: the state, the file and the one registration from
  // Alt+K stay as they were.
  for (const char* text : {"Alt+", "Ctrl+Alt", " Space", "Space+Alt", "Alt+Nope"}) {
    EXPECT_EQ(save_shortcuts(t_.app, Shortcuts{text}),
              (SaveResult{false, std::vector<std::string>{"热键格式无效"}}))
        << text;
  }
  EXPECT_EQ(stored().shortcuts.toggle_box, "Alt+K");
  EXPECT_EQ(config_file(), before);
  EXPECT_EQ(registrations_, 1);
}

TEST_F(ConfigCommandsTest, AHotkeyTheSystemRefusesIsReportedButStored) {
  registers_ = false;
  EXPECT_EQ(save_shortcuts(t_.app, Shortcuts{"Ctrl+Alt+F12"}),
            (SaveResult{false, std::vector<std::string>{kHotkeyNotRegistered}}));
  EXPECT_EQ(stored().shortcuts.toggle_box, "Ctrl+Alt+F12");
  EXPECT_NE(config_file().find("\"toggleBox\": \"Ctrl+Alt+F12\""), std::string::npos);

  // Both failures at once: neither saved nor registered.
  fixtures::write_file(t_.dir / "blocker", "a file where a folder belongs");
  // A folder cannot be created below a regular file, so the write fails whatever rights the user
  // has. The new hotkey is still tried, and the two failures are listed with saving first.
  t_.app.config_dir = t_.dir / "blocker/config";
  EXPECT_EQ(
      save_shortcuts(t_.app, Shortcuts{"Alt+J"}),
      (SaveResult{false, std::vector<std::string>{kShortcutsNotSaved, kHotkeyNotRegistered}}));
}

TEST_F(ConfigCommandsTest, AConfigFileThatCannotBeWrittenIsReported) {
  fixtures::write_file(t_.dir / "blocker", "a file where a folder belongs");
  t_.app.config_dir = t_.dir / "blocker/config";
  GeneralConfig general;
  general.theme = Theme::System;
  EXPECT_EQ(save_general(t_.app, general),
            (SaveResult{false, std::vector<std::string>{kGeneralNotSaved}}));
  EXPECT_EQ(stored().general.theme, Theme::System);  // in effect all the same
  EXPECT_EQ(save_shortcuts(t_.app, Shortcuts{"Alt+J"}),
            (SaveResult{false, std::vector<std::string>{kShortcutsNotSaved}}));
  EXPECT_EQ(stored().shortcuts.toggle_box, "Alt+J");
  // The failed write did not keep the hotkey from being registered.
  EXPECT_EQ(registrations_, 1);
  EXPECT_EQ(test::messages(log_, "WARN", "quivo_lib::config").size(), 2u);
}

}  // namespace
}  // namespace quivo
