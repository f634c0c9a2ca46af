/*
 * Covers the configuration from file text to shared state: reading it into an AppConfig, writing
 * it in a pretty and a compact layout, saving it to disk and locking the copy in memory. A refused
 * text yields the complete defaults and one warning, though some odd input is accepted silently.
 * Saving depends on reading: text that cannot be understood is moved to a backup before the new
 * file takes its place, and a failed save leaves the old file. An exception that passes through a
 * held guard marks the state as poisoned for later holders.
 */
#include "core/config.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "core/app_handle.hpp"
#include "core/fatal_error.hpp"
#include "core/stored_file.hpp"
#include "files.hpp"
#include "support/log_capture.hpp"

namespace quivo {
namespace {

using namespace std::string_literals;
using fixtures::read_file;
using fixtures::TempDir;
using fixtures::write_file;
using test::LogCapture;

// Start of the warning for a refused file. The reason in the parentheses varies, so the test
// checks just this and the fixed ending.
constexpr std::string_view kInvalidWarning = "Config file invalid (";

AppHandle handle_in(const TempDir& dir) {
  AppHandle app;
  app.state = std::make_shared<AppState>();
  app.config_dir = dir / "config";
  app.data_dir = dir / "data";
  return app;
}

// Builds an expected config as the defaults plus the given change, so a case names just the fields
// its text sets.
AppConfig with(std::function<void(AppConfig&)> change) {
  AppConfig config;
  change(config);
  return config;
}

// Nests depth arrays in one another: 3 gives [[[]]]. The object around them in the limit cases
// adds one level, so 127 here makes a total of 128.
std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// One file text with the config it must load as. warns tells a refused text from one that gives
// the same defaults silently, which expected alone cannot show.
struct LoadCase {
  std::string name;
  std::string text;
  AppConfig expected;
  bool warns;
};

// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class LoadConfigTest : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadConfigTest, ReadsByTheRules) {
  const LoadCase& c = GetParam();
  TempDir dir;
  AppHandle app = handle_in(dir);
  write_file(config_path(app), c.text);
  LogCapture log;

  EXPECT_EQ(load_config(app), c.expected);

  const auto lines = log.lines();
  if (c.warns) {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, "WARN");
    EXPECT_EQ(lines[0].target, "quivo_lib::config");
    EXPECT_EQ(lines[0].message.rfind(kInvalidWarning, 0), 0u) << lines[0].message;
    EXPECT_TRUE(lines[0].message.ends_with("), using defaults"));
  } else {
    // The streamed part is evaluated just when the check fails, so lines[0] is not read from an
    // empty list.
    EXPECT_TRUE(lines.empty()) << lines[0].message;
  }
  // Loading never writes.
  EXPECT_EQ(read_file(config_path(app)), c.text);
}

// Also the expected result of refused texts: one bad field discards the good ones around it, as
// with autoStart false beside an empty shortcuts object.
const AppConfig kDefaults{};

// configVersion is a 32-bit unsigned number: 4294967295 is kept, 4294967296 refused, and 0 reads
// as 1. A theme of unknown text or wrong type falls back silently, while a wrong type in another
// known field refuses the file, except a null locale, which means unset. Text that is not UTF-8
// gives the defaults without a warning. A key given twice is refused even if it is unknown. The s
// suffix on the NUL cases keeps the bytes from the NUL on, which a plain literal would lose.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadConfigTest,
    testing::Values(
        LoadCase{"EmptyObject", "{}", kDefaults, false},
        LoadCase{"EmptyArray", "[]", kDefaults, false},
        LoadCase{"ArrayWithVersion", "[7]", with([](auto& c) { c.config_version = 7; }), false},
        LoadCase{"WhiteSpaceAround", " \n\t{}\r\n ", kDefaults, false},
        LoadCase{"VersionZeroReadsAsOne", R"({"configVersion":0})", kDefaults, false},
        LoadCase{"VersionKept", R"({"configVersion":7})",
                 with([](auto& c) { c.config_version = 7; }), false},
        LoadCase{"VersionMax", R"({"configVersion":4294967295})",
                 with([](auto& c) { c.config_version = 4294967295u; }), false},
        LoadCase{"VersionNegative", R"({"configVersion":-1})", kDefaults, true},
        LoadCase{"VersionFraction", R"({"configVersion":1.5})", kDefaults, true},
        LoadCase{"VersionTooLarge", R"({"configVersion":4294967296})", kDefaults, true},
        LoadCase{"VersionText", R"({"configVersion":"1"})", kDefaults, true},
        LoadCase{"ShortcutsWithoutToggleBoxDiscardsAll",
                 R"({"shortcuts":{},"general":{"autoStart":false}})", kDefaults, true},
        LoadCase{"EmptyToggleBox", R"({"shortcuts":{"toggleBox":""}})",
                 with([](auto& c) { c.shortcuts.toggle_box = ""; }), false},
        LoadCase{"ShortcutsArray", R"({"shortcuts":["Ctrl+K"]})",
                 with([](auto& c) { c.shortcuts.toggle_box = "Ctrl+K"; }), false},
        LoadCase{"ShortcutsEmptyArray", R"({"shortcuts":[]})", kDefaults, true},
        LoadCase{"ShortcutsLongArray", R"({"shortcuts":["a","b"]})", kDefaults, true},
        LoadCase{"ThemeLight", R"({"general":{"theme":"light"}})",
                 with([](auto& c) { c.general.theme = Theme::Light; }), false},
        LoadCase{"ThemeSystem", R"({"general":{"theme":"system"}})",
                 with([](auto& c) { c.general.theme = Theme::System; }), false},
        LoadCase{"ThemeCaseMatters", R"({"general":{"theme":"Light"}})", kDefaults, false},
        LoadCase{"ThemeUnknown", R"({"general":{"theme":"midnight"}})", kDefaults, false},
        LoadCase{"ThemeNumber", R"({"general":{"theme":3}})", kDefaults, false},
        LoadCase{"ThemeNull", R"({"general":{"theme":null}})", kDefaults, false},
        LoadCase{"ThemeList", R"({"general":{"theme":["light"]}})", kDefaults, false},
        LoadCase{"ThemeObject", R"({"general":{"theme":{"a":"light"}}})", kDefaults, false},
        LoadCase{"LocaleNullIsAbsent", R"({"general":{"locale":null}})", kDefaults, false},
        LoadCase{"LocaleText", R"({"general":{"locale":"zh-CN"}})",
                 with([](auto& c) { c.general.locale = "zh-CN"; }), false},
        LoadCase{"LocaleNumber", R"({"general":{"locale":1}})", kDefaults, true},
        LoadCase{"AutoStartText", R"({"general":{"autoStart":"yes"}})", kDefaults, true},
        LoadCase{"ListNull", R"({"general":{"blacklistDirs":null}})", kDefaults, true},
        LoadCase{"ListOfNumbers", R"({"general":{"searchPaths":[1]}})", kDefaults, true},
        LoadCase{"Lists",
                 R"({"general":{"blacklistDirs":["node_modules"],"searchPaths":["/a","/b"]}})",
                 with([](auto& c) {
                   c.general.blacklist_dirs = {"node_modules"};
                   c.general.search_paths = {"/a", "/b"};
                 }),
                 false},
        LoadCase{"GeneralArray", R"({"general":[false,"en","light",["x"],["/y"]]})",
                 with([](auto& c) {
                   // An array fills the fields by position: autoStart, locale, theme,
                   // blacklistDirs, searchPaths. A shorter one leaves the rest at their defaults,
                   // and a sixth element refuses the file.
                   c.general = {false, "en", Theme::Light, {"x"}, {"/y"}};
                 }),
                 false},
        LoadCase{"GeneralShortArray", R"({"general":[false]})",
                 with([](auto& c) { c.general.auto_start = false; }), false},
        LoadCase{"GeneralLongArray", R"({"general":[true,null,"dark",[],[],1]})", kDefaults, true},
        LoadCase{
            "UnknownKeysSkipped",
            R"({"x":1,"general":{"y":[1,{"z":null}],"autoStart":false},"shortcuts":{"q":2,"toggleBox":"Ctrl+Q"}})",
            with([](auto& c) {
              c.general.auto_start = false;
              c.shortcuts.toggle_box = "Ctrl+Q";
            }),
            false},
        LoadCase{"KeysAreCaseSensitive", R"({"ConfigVersion":9,"general":{"autostart":false}})",
                 kDefaults, false},
        LoadCase{"DuplicateKey", R"({"configVersion":1,"configVersion":2})", kDefaults, true},
        LoadCase{"DuplicateUnknownKey", R"({"x":1,"x":2})", kDefaults, true},
        LoadCase{"DuplicateNestedKey", R"({"general":{"autoStart":true,"autoStart":true}})",
                 kDefaults, true},
        LoadCase{"ByteOrderMark", "\xEF\xBB\xBF{}", kDefaults, true},
        LoadCase{"EmptyFile", "", kDefaults, true},
        LoadCase{"TrailingText", "{} x", kDefaults, true},
        LoadCase{"TwoValues", "{}{}", kDefaults, true},
        LoadCase{"NotJson", "{configVersion: 1}", kDefaults, true},
        LoadCase{"TopLevelNumber", "5", kDefaults, true},
        LoadCase{"InvalidUtf8IsSilent", "{\"shortcuts\":{\"toggleBox\":\"\xFF\"}}", kDefaults,
                 false},
        LoadCase{"Depth128", R"({"x":)" + nested_arrays(127) + "}", kDefaults, false},
        LoadCase{"TextAfterNul", "{\"configVersion\":5}\0{\"configVersion\":7}"s, kDefaults, true},
        LoadCase{"NulAfterValue", "{}\0"s, kDefaults, true},
        LoadCase{"Depth129", R"({"x":)" + nested_arrays(128) + "}", kDefaults, true},
        LoadCase{"ChineseText", R"({"shortcuts":{"toggleBox":"控制\u0041"}})",
                 with([](auto& c) { c.shortcuts.toggle_box = "控制A"; }), false}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST(LoadConfig, MissingFileGivesDefaultsSilentlyAndCreatesNothing) {
  TempDir dir;
  AppHandle app = handle_in(dir);
  LogCapture log;
  EXPECT_EQ(load_config(app), AppConfig{});
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(std::filesystem::exists(*app.config_dir / "config.json"));
}

TEST(LoadConfig, UnreadableFileGivesDefaultsSilently) {
  TempDir dir;
  AppHandle app = handle_in(dir);
  // A folder in the file's place opens but fails on the first read.
  std::filesystem::create_directories(config_path(app));
  LogCapture log;
  EXPECT_EQ(load_config(app), AppConfig{});
  EXPECT_TRUE(log.lines().empty());
}

TEST(ConfigPath, UnknownFolderIsFatal) {
  AppHandle app;
  try {
    config_path(app);
    FAIL() << "expected a fatal error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "failed to get config dir");
  }
}

struct ErrorCase {
  std::string text;
  std::string error;
};

TEST(ReadAppConfig, ErrorDescriptions) {
  // Columns count from 1 and name the character at which the error is found. The value -1 occupies
  // columns 18 and 19, so 19 is reported; a doubled key is noticed at its closing quote, column
  // 34, before its value is read; an unexpected map at its opening brace, column 27. In the depth
  // case the object is level 1, so the 128th bracket, at column 5 + 128 = 133, would open level
  // 129.
  const ErrorCase cases[] = {
      {R"({"configVersion":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {R"({"configVersion":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
      {R"({"configVersion":1.5})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 20"},
      {"{\n  \"shortcuts\": {}\n}", "missing field `toggleBox` at line 2 column 17"},
      {R"({"configVersion":1,"configVersion":2})",
       "duplicate field `configVersion` at line 1 column 34"},
      {R"({"shortcuts":[]})",
       "invalid length 0, expected struct Shortcuts with 1 element at line 1 column 15"},
      {R"({"shortcuts":["a","b"]})",
       "invalid length 2, expected fewer elements in array at line 1 column 22"},
      {R"({"shortcuts":5})",
       "invalid type: integer `5`, expected struct Shortcuts at line 1 column 14"},
      {"5", "invalid type: integer `5`, expected struct AppConfig at line 1 column 1"},
      {R"("x")", "invalid type: string \"x\", expected struct AppConfig at line 1 column 3"},
      {R"({"general":null})",
       "invalid type: null, expected struct GeneralConfig at line 1 column 15"},
      {R"({"general":{"autoStart":"yes"}})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 29"},
      {R"({"general":{"searchPaths":{}}})",
       "invalid type: map, expected a sequence at line 1 column 27"},
      {R"({"general":{"searchPaths":[true]}})",
       "invalid type: boolean `true`, expected a string at line 1 column 31"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\n}\0{}"s, "unexpected NUL byte; expected end of input at line 2 column 2"},
      {R"({"x":)" + nested_arrays(128) + "}", "recursion limit exceeded at line 1 column 133"},
  };
  for (const auto& c : cases) {
    const auto config = read_app_config(c.text);
    EXPECT_FALSE(config) << c.text;
    EXPECT_EQ(config.error(), c.error) << c.text;
  }
}

TEST(ReadAppConfig, SyntaxErrorsCarryTheReadersWordsAndPosition) {
  // The words between start and end are the parser's own, so they are not compared. An empty text
  // has no character to point at and gives column 0; in the last case the bad character is the
  // brace after tru, at column 6.
  const ErrorCase cases[] = {
      {"", " at line 1 column 0"},
      {"{}\n x", " at line 2 column 2"},
      {"{\"a\":\n  tru}", " at line 2 column 6"},
  };
  for (const auto& c : cases) {
    const auto config = read_app_config(c.text);
    EXPECT_FALSE(config);
    const std::string& error = config.error();
    EXPECT_TRUE(error.starts_with("syntax error")) << error;
    EXPECT_TRUE(error.ends_with(c.error)) << error;
  }
}

TEST(DeserializeRecords, ValuesFollowTheSameRulesWithoutPosition) {
  // Takes a parsed value, which no longer knows where its text stood, so the errors carry no line
  // or column. The unknown theme, the null locale and the extra key end as defaults without an
  // error.
  auto general = deserialize_general_config(
      nlohmann::json::parse(R"({"theme":"forest","locale":null,"extra":[1]})"));
  ASSERT_TRUE(general) << general.error();
  EXPECT_EQ(*general, GeneralConfig{});

  auto refused = deserialize_general_config(nlohmann::json::parse(R"({"autoStart":1})"));
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid type: integer `1`, expected a boolean");

  auto shortcuts = deserialize_shortcuts(nlohmann::json::parse(R"([" Alt+K "])"));
  ASSERT_TRUE(shortcuts) << shortcuts.error();
  EXPECT_EQ(shortcuts->toggle_box, " Alt+K ");

  auto missing = deserialize_shortcuts(nlohmann::json::parse(R"({"toggle":"x"})"));
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `toggleBox`");
  // A missing key and a short array are told apart: an array has no names, so its error speaks of
  // length.
  auto empty = deserialize_shortcuts(nlohmann::json::parse("[]"));
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.error(), "invalid length 0, expected struct Shortcuts with 1 element");
}

// --- writing -----------------------------------------------------------------------------------

TEST(WriteConfig, PrettyLayoutIsExact) {
  // locale is left out, empty lists stay on one line as [] and no newline follows the last brace.
  // Later tests compare whole files with this function's result, so this literal is what fixes the
  // layout.
  EXPECT_EQ(write_config_pretty(AppConfig{}),
            "{\n"
            "  \"configVersion\": 1,\n"
            "  \"shortcuts\": {\n"
            "    \"toggleBox\": \"Alt+Space\"\n"
            "  },\n"
            "  \"general\": {\n"
            "    \"autoStart\": true,\n"
            "    \"theme\": \"dark\",\n"
            "    \"blacklistDirs\": [],\n"
            "    \"searchPaths\": []\n"
            "  }\n"
            "}");

  AppConfig config;
  config.config_version = 7;
  // Values that need escaping: quotes and backslashes get a backslash, the tab its short form and
  // byte 1 the four-digit form, while Chinese text stays as it is.
  config.shortcuts.toggle_box = "Ctrl+\"K\"\\";
  config.general = {false, "zh-CN", Theme::System, {"node_modules"}, {"D:\\工具", "a\tb\x01"}};
  EXPECT_EQ(write_config_pretty(config),
            "{\n"
            "  \"configVersion\": 7,\n"
            "  \"shortcuts\": {\n"
            "    \"toggleBox\": \"Ctrl+\\\"K\\\"\\\\\"\n"
            "  },\n"
            "  \"general\": {\n"
            "    \"autoStart\": false,\n"
            "    \"locale\": \"zh-CN\",\n"
            "    \"theme\": \"system\",\n"
            "    \"blacklistDirs\": [\n"
            "      \"node_modules\"\n"
            "    ],\n"
            "    \"searchPaths\": [\n"
            "      \"D:\\\\工具\",\n"
            "      \"a\\tb\\u0001\"\n"
            "    ]\n"
            "  }\n"
            "}");
}

TEST(WriteConfig, CompactAnswer) {
  EXPECT_EQ(write_config_compact(AppConfig{}),
            R"({"configVersion":1,"shortcuts":{"toggleBox":"Alt+Space"},)"
            R"("general":{"autoStart":true,"theme":"dark","blacklistDirs":[],"searchPaths":[]}})");
  AppConfig config;
  config.general.locale = "en";
  config.general.theme = Theme::Light;
  EXPECT_EQ(write_config_compact(config),
            R"({"configVersion":1,"shortcuts":{"toggleBox":"Alt+Space"},)"
            R"("general":{"autoStart":true,"locale":"en","theme":"light","blacklistDirs":[],)"
            R"("searchPaths":[]}})");
}

TEST(SaveConfig, RoundTripsAndLeavesNoTemporaryFile) {
  TempDir dir;
  AppHandle app = handle_in(dir);
  AppConfig config;
  config.general = {true, std::nullopt, Theme::System, {"x"}, {"/home/u/工具"}};
  (void)save_config(app, config);
  EXPECT_EQ(read_file(*app.config_dir / "config.json"), write_config_pretty(config));
  // The lock file stays (removing it would let two writers lock two different files).
  EXPECT_EQ(fixtures::file_names(*app.config_dir),
            (std::vector<std::string>{"config.json", "config.json.lock"}));
  EXPECT_EQ(load_config(app), config);
}

TEST(SaveConfig, RemovesTheTemporariesOfKilledSaves) {
  TempDir dir;
  AppHandle app = handle_in(dir);
  // Such a file remains when a save is killed before its temporary is put in place. The next save
  // clears the one named after its own file, so the phrases one survives.
  write_file(*app.config_dir / "config.json.tmp.k1LLed", "{}");
  write_file(*app.config_dir / "phrases.json.tmp.k1LLed", "[]");  // not this file's
  EXPECT_TRUE(save_config(app, AppConfig{}));
  EXPECT_EQ(
      fixtures::file_names(*app.config_dir),
      (std::vector<std::string>{"config.json", "config.json.lock", "phrases.json.tmp.k1LLed"}));
}

TEST(SaveConfig, AnUnreadableFileIsMovedAsideNeverOverAnOlderBackup) {
  TempDir dir;
  AppHandle app = handle_in(dir);
  const auto path = config_path(app);
  // Different ways of being unreadable. The third loads without a warning and the fourth begins
  // with a complete object, yet their text would be lost just the same if the save simply
  // overwrote it.
  const std::string unreadable[] = {
      R"({"shortcuts":{"toggleBox":"Ctrl+K"},"general":{"autoStart":fals,"searchPaths":["D:\\x"]}})",
      "\xEF\xBB\xBF{}",                           // a byte-order mark
      "{\"general\":{\"theme\":\"light\xff\"}}",  // not UTF-8: read silently as the defaults
      "{\"configVersion\":5}\0{\"shortcuts\":{\"toggleBox\":\"Ctrl+K\"}}"s,
  };
  AppConfig saved;
  saved.shortcuts.toggle_box = "Ctrl+Q";
  for (std::size_t i = 0; i < std::size(unreadable); ++i) {
    write_file(path, unreadable[i]);
    EXPECT_EQ(load_config(app), AppConfig{});
    // Started after load_config, whose own warning for a refused text would otherwise be counted
    // with the one from saving.
    LogCapture log;
    EXPECT_TRUE(save_config(app, saved));
    // Numbers start at 1, which gives config.json.bak; the second backup is config.json.bak.2, and
    // so on up to 4 here.
    const auto backup = backup_name(path, static_cast<int>(i) + 1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, "WARN");
    EXPECT_EQ(log.lines()[0].message, "Unreadable config file moved to " + backup.string());
    EXPECT_EQ(read_file(path), write_config_pretty(saved));
    // Every earlier backup is still there as it was.
    for (std::size_t j = 0; j <= i; ++j) {
      EXPECT_EQ(read_file(backup_name(path, static_cast<int>(j) + 1)), unreadable[j]) << j;
    }
  }
  // A readable file is simply replaced.
  LogCapture log;
  EXPECT_TRUE(save_config(app, AppConfig{}));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(
      fixtures::file_names(*app.config_dir),
      (std::vector<std::string>{"config.json", "config.json.bak", "config.json.bak.2",
                                "config.json.bak.3", "config.json.bak.4", "config.json.lock"}));
}

TEST(SaveConfig, AFileThatCannotBeReadIsNeitherMovedNorReplaced) {
  TempDir dir;
  AppHandle app = handle_in(dir);
  const auto path = config_path(app);
  write_file(path / "inside.txt", "kept");  // a folder in the file's place
  LogCapture log;
  // Moving aside is for text that was read and refused. Here the contents are unknown, so the save
  // gives up and leaves what is there.
  EXPECT_FALSE(save_config(app, AppConfig{}));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, "WARN");
  EXPECT_EQ(log.lines()[0].message,
            "Failed to write config: cannot read " + path.string() + ": Is a directory");
  EXPECT_EQ(read_file(path / "inside.txt"), "kept");
  EXPECT_EQ(fixtures::file_names(*app.config_dir),
            (std::vector<std::string>{"config.json", "config.json.lock"}));
}

TEST(SaveConfig, ALinkedFileIsWrittenThroughTheLink) {
  TempDir dir;
  AppHandle app = handle_in(dir);
  const auto path = config_path(app);
  const auto kept = dir / "dotfiles" / "quivo.json";
  write_file(kept, "{}");
  // A relative target is resolved from the link's own folder, so this leads from config up and
  // over to dotfiles.
  std::filesystem::create_symlink("../dotfiles/quivo.json", path);
  AppConfig config;
  config.general.theme = Theme::Light;
  EXPECT_TRUE(save_config(app, config));
  // Putting a new file at path itself would replace the link and leave the kept file stale, so the
  // save has to work on the link's target.
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(read_file(kept), write_config_pretty(config));
  EXPECT_EQ(load_config(app), config);

  // An unreadable linked file is moved aside beside its target; the link leads to the new file.
  write_file(kept, "{oops");
  EXPECT_TRUE(save_config(app, AppConfig{}));
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(read_file(dir / "dotfiles" / "quivo.json.bak"), "{oops");
  EXPECT_EQ(read_file(kept), write_config_pretty(AppConfig{}));
}

TEST(SaveConfig, NullLocaleIsDroppedAtTheNextSave) {
  TempDir dir;
  AppHandle app = handle_in(dir);
  // Reading turns the null locale into unset and skips the unknown key, so neither is there to be
  // written back.
  write_file(config_path(app), R"({"general":{"locale":null,"unknown":1}})");
  (void)save_config(app, load_config(app));
  EXPECT_EQ(read_file(config_path(app)), write_config_pretty(AppConfig{}));
}

TEST(SaveConfig, FailedWriteIsLoggedAndKeepsTheOldFile) {
  TempDir dir;
  AppHandle app = handle_in(dir);
  write_file(config_path(app), "{}");
  LogCapture log;
  {
    // Makes the write fail for lack of room; the block lifts the limit again before the checks.
    const fixtures::FileSizeLimit full_disk(1);
    EXPECT_FALSE(save_config(app, AppConfig{}));
  }
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message, "Failed to write config: File too large") << log.raw()[0];
  // The failed write must not have touched the old file, and the listing below shows that it left
  // no temporary either.
  EXPECT_EQ(read_file(config_path(app)), "{}");
  EXPECT_EQ(fixtures::file_names(*app.config_dir),
            (std::vector<std::string>{"config.json", "config.json.lock"}));
}

// --- the state lock -----------------------------------------------------------------------------

TEST(StateLock, GuardGivesAccessAndReleases) {
  AppState state;
  {
    // The block releases the guard; the check after it locks the same state again and would
    // otherwise wait on itself.
    StateGuard guard = lock_state(state);
    guard->shortcuts.toggle_box = "Ctrl+K";
  }
  EXPECT_EQ(lock_state(state)->shortcuts.toggle_box, "Ctrl+K");
  EXPECT_FALSE(state.poisoned());
}

TEST(StateLock, HolderEndedByAFatalErrorPoisonsTheLock) {
  AppState state;
  // The guard is declared inside the try, so it is destroyed while the exception is passing
  // through, before the catch runs. That is what sets the mark.
  std::thread holder([&] {
    try {
      StateGuard guard = lock_state(state);
      guard->general.auto_start = false;
      throw FatalError("Failed to open index DB");
    } catch (const FatalError&) {
      // the thread ends here, as a background thread does
    }
  });
  holder.join();
  EXPECT_TRUE(state.poisoned());

  LogCapture log;
  // Twice, because taking the lock does not clear the mark: the second holder is told and warned
  // as well, which gives the two lines below.
  for (int i = 0; i < 2; ++i) {
    StateGuard guard = lock_state(state);
    EXPECT_TRUE(guard.was_poisoned());
    EXPECT_FALSE(guard->general.auto_start);  // as the failed holder left it
  }
  ASSERT_EQ(log.lines().size(), 2u);
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.level, "WARN");
    EXPECT_EQ(line.target, "quivo_lib::config");
    EXPECT_EQ(line.message, "Mutex was poisoned, recovering");
  }

  // Taking the lock directly reports the mark without the warning.
  StateGuard direct = state.lock();
  EXPECT_TRUE(direct.was_poisoned());
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(StateLock, ErrorAfterReleaseOrCaughtInsideDoesNotPoison) {
  AppState state;
  try {
    StateGuard guard = lock_state(state);
    // Released before the error, so the guard holds nothing while the exception passes.
    guard.unlock();
    throw FatalError("late");
  } catch (const FatalError&) {
  }
  try {
    StateGuard guard = lock_state(state);
    try {
      // Caught while the guard is alive; by the time it is destroyed no exception is in flight, so
      // the lock counts as released normally.
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  } catch (...) {
  }
  EXPECT_FALSE(state.poisoned());
  LogCapture log;
  // The guard is a temporary and is released at the end of this statement; an unpoisoned lock is
  // taken without a warning.
  lock_state(state);
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace quivo
