/*
 * Checks how a command name and payload become an answer: invoke passes both on and collects a
 * handled flag plus the answers given, with an ok flag and JSON text. The fixture supplies fresh
 * state and its own folders, so search runs on a database the test fills and get_config reads a
 * configuration held in memory. The later tests call the argument decoders and reply_save_result
 * directly to pin their exact texts.
 */
#include "core/commands.hpp"

#include <gtest/gtest.h>

#include "core/config.hpp"
#include "core/db.hpp"
#include "core/json_writer.hpp"
#include "files.hpp"
#include "support/db_rows.hpp"
#include "support/recording_responder.hpp"

namespace quivo {
namespace {

using nlohmann::json;
using test::invoke;

class CommandsTest : public testing::Test {
 protected:
  // The folders are named but not created here. SearchArgumentErrors depends on that: it takes a
  // missing data_dir as proof that no database was opened.
  CommandsTest() {
    app_.state = std::make_shared<AppState>();
    app_.config_dir = dir_ / "config";
    app_.data_dir = dir_ / "data";
  }

  fixtures::TempDir dir_;
  AppHandle app_;
};

// The compact text of a default AppConfig. It has no locale key, since an unset locale is left out
// rather than written as null.
const std::string kDefaultConfigJson =
    R"({"configVersion":1,"shortcuts":{"toggleBox":"Alt+Space"},)"
    R"("general":{"autoStart":true,"theme":"dark","blacklistDirs":[],"searchPaths":[]}})";

TEST_F(CommandsTest, NamesOutsideTheSetAreNotHandledNorAnswered) {
  // Near misses of real names: other case, a trailing blank, a letter short, a suffix too long.
  // Matching by prefix or without regard to case would show up here.
  for (std::string name :
       {"Search", "search ", "", "get_config2", "GET_CONFIG", "searc", "supports_autostartX"}) {
    const auto result = invoke(app_, name, json::object());
    EXPECT_FALSE(result.handled) << name;
    EXPECT_TRUE(result.answers.empty()) << name;
  }
  EXPECT_EQ(command_not_found_text("Search"), "Command Search not found");
}

TEST_F(CommandsTest, SearchArgumentErrors) {
  const std::string prefix = "invalid args `query` for command `search`: ";
  // A payload that is not an object, such as null, 5 or an array, counts as one without the key,
  // while a key present with null gets a type error instead. nlohmann reads a braced name and
  // value as an object, which is why the array case says json::array.
  const std::pair<InvokePayload, std::string> cases[] = {
      {json::object(), "command search missing required key query"},
      {json{{"Query", "x"}}, "command search missing required key query"},
      {json(nullptr), "command search missing required key query"},
      {json::array({"x"}), "command search missing required key query"},
      {json(5), "command search missing required key query"},
      {json{{"query", nullptr}}, "invalid type: null, expected a string"},
      {json{{"query", 5}}, "invalid type: integer `5`, expected a string"},
      {json{{"query", true}}, "invalid type: boolean `true`, expected a string"},
      {json{{"query", json::array()}}, "invalid type: sequence, expected a string"},
      {json{{"query", json::object()}}, "invalid type: map, expected a string"},
      {IpcBytes{'x'},
       "command search expected a value for key query but the IPC call used a bytes payload"},
  };
  for (const auto& [payload, reason] : cases) {
    const auto result = invoke(app_, "search", payload);
    EXPECT_TRUE(result.handled);
    ASSERT_EQ(result.answers.size(), 1u);
    EXPECT_FALSE(result.answers[0].ok);
    EXPECT_EQ(result.answers[0].json, json_quote(prefix + reason));
  }
  // Refused arguments never reach the body: the database was not opened.
  EXPECT_FALSE(std::filesystem::exists(*app_.data_dir));
}

TEST_F(CommandsTest, SearchAnswersCompactJson) {
  {
    Db db = open_db(app_);
    test::insert_item(db.get(), "Terminal", "program", "", "/usr/bin/xterm", "/usr/bin/xterm");
  }
  const auto result = invoke(app_, "search", json{{"query", "term"}, {"extra", 1}});
  ASSERT_TRUE(result.handled);
  ASSERT_EQ(result.answers.size(), 1u);
  EXPECT_TRUE(result.answers[0].ok);
  const json answer = json::parse(result.answers[0].json);
  EXPECT_EQ(answer["total"], 1);
  EXPECT_EQ(answer["results"][0]["name"], "Terminal");
  EXPECT_EQ(answer["results"][0]["last_used"], nullptr);
  EXPECT_EQ(result.answers[0].json.find(' '), std::string::npos);

  // An empty query is a valid argument and lists the row with score 0.0. The score keeps its
  // decimal point although it is whole, and id is 1 for the first row of a new database.
  const auto empty = invoke(app_, "search", json{{"query", ""}});
  ASSERT_EQ(empty.answers.size(), 1u);
  EXPECT_EQ(empty.answers[0].json,
            R"({"results":[{"id":1,"name":"Terminal","path":"/usr/bin/xterm",)"
            R"("target":"/usr/bin/xterm","category":"program","score":0.0,)"
            R"("launched":0,"last_used":null}],"total":1})");
}

TEST_F(CommandsTest, GetConfigIgnoresThePayload) {
  const InvokePayload payloads[] = {json{{"x", 1}}, json::object(), json(7), json(nullptr),
                                    IpcBytes{1, 2}};
  for (const auto& payload : payloads) {
    const auto result = invoke(app_, "get_config", payload);
    EXPECT_TRUE(result.handled);
    ASSERT_EQ(result.answers.size(), 1u);
    EXPECT_TRUE(result.answers[0].ok);
    EXPECT_EQ(result.answers[0].json, kDefaultConfigJson);
  }
}

TEST_F(CommandsTest, GetConfigAnswersTheStoredConfiguration) {
  {
    // The guard lives only in this block. Held longer, it would keep the lock on the state that
    // get_config has to read.
    StateGuard guard = lock_state(*app_.state);
    guard->general.locale = "zh-CN";
    guard->general.theme = Theme::System;
    guard->general.search_paths = {"/home/u/工具"};
  }
  const auto result = invoke(app_, "get_config", json::object());
  ASSERT_EQ(result.answers.size(), 1u);
  // The answer comes from the state, as this test wrote no config file. locale appears between
  // autoStart and theme once it is set, and the Chinese folder name is sent as UTF-8 rather than
  // as escapes.
  EXPECT_EQ(result.answers[0].json,
            R"({"configVersion":1,"shortcuts":{"toggleBox":"Alt+Space"},"general":)"
            R"({"autoStart":true,"locale":"zh-CN","theme":"system","blacklistDirs":[],)"
            R"("searchPaths":["/home/u/工具"]}})");
}

TEST(ArgumentDecoders, Integer) {
  // Arguments go through json::parse, so the parser has already settled whether a number is
  // signed, unsigned or floating point before the decoder sees it.
  const auto decode = [](const std::string& payload) {
    return decode_integer_arg("remove_phrase", "id", json::parse(payload));
  };
  EXPECT_EQ(decode(R"({"id":3})").value(), 3);
  EXPECT_EQ(decode(R"({"id":-1})").value(), -1);
  EXPECT_EQ(decode(R"({"id":9223372036854775807})").value(), INT64_MAX);
  EXPECT_EQ(decode(R"({"id":-9223372036854775808})").value(), INT64_MIN);

  const std::string prefix = "invalid args `id` for command `remove_phrase`: ";
  // 3.0 and 1e3 are refused although whole, because the parser makes them floating point. The
  // overflows differ too: 9223372036854775808 still fits an unsigned 64-bit integer, so its value
  // is wrong, while -9223372036854775809 fits no integer type, becomes a double rounded to
  // -9223372036854775808.0 and is reported as a wrong type.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"id":3.0})", "invalid type: floating point `3.0`, expected i64"},
      {R"({"id":1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"id":"3"})", "invalid type: string \"3\", expected i64"},
      {R"({"id":null})", "invalid type: null, expected i64"},
      {R"({"id":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":-9223372036854775809})",
       "invalid type: floating point `-9223372036854775808.0`, expected i64"},
      {R"({})", "command remove_phrase missing required key id"},
  };
  for (const auto& [payload, reason] : refused) {
    const auto decoded = decode(payload);
    EXPECT_FALSE(decoded.ok()) << payload;
    EXPECT_EQ(decoded.error(), prefix + reason);
  }
}

TEST(ArgumentDecoders, TextAcceptsEveryString) {
  for (const std::string text : {"", " ", "描述", "a\"b"}) {
    EXPECT_EQ(decode_text_arg("add_phrase", "description", json{{"description", text}}).value(),
              text);
  }
}

TEST(ArgumentDecoders, Records) {
  const GeneralConfig general =
      decode_general_config_arg("save_general", "general",
                                json::parse(R"({"general":{"theme":"light","autoStart":false}})"))
          .value();
  EXPECT_EQ(general.theme, Theme::Light);
  EXPECT_FALSE(general.auto_start);
  EXPECT_EQ(decode_general_config_arg("save_general", "general", json::parse(R"({"general":{}})"))
                .value(),
            GeneralConfig{});

  // A record may also come as an array in field order. GeneralConfig has five fields, so a sixth
  // element is refused with length 6. null does not stand for an empty record.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"general":{"autoStart":"no"}})",
       "invalid args `general` for command `save_general`: invalid type: string \"no\", expected "
       "a boolean"},
      {R"({"general":[true,null,"dark",[],[],0]})",
       "invalid args `general` for command `save_general`: invalid length 6, expected fewer "
       "elements in array"},
      {R"({"general":null})",
       "invalid args `general` for command `save_general`: invalid type: null, expected struct "
       "GeneralConfig"},
  };
  for (const auto& [payload, text] : refused) {
    const auto decoded = decode_general_config_arg("save_general", "general", json::parse(payload));
    EXPECT_FALSE(decoded.ok()) << payload;
    EXPECT_EQ(decoded.error(), text);
  }

  EXPECT_EQ(decode_shortcuts_arg("save_shortcuts", "shortcuts",
                                 json::parse(R"({"shortcuts":{"toggleBox":"Ctrl+K","x":1}})"))
                ->toggle_box,
            "Ctrl+K");
  // toggleBox has no fallback, unlike the general fields: without it the record is refused.
  const auto shortcuts =
      decode_shortcuts_arg("save_shortcuts", "shortcuts", json::parse(R"({"shortcuts":{}})"));
  EXPECT_FALSE(shortcuts.ok());
  EXPECT_EQ(shortcuts.error(),
            "invalid args `shortcuts` for command `save_shortcuts`: missing field `toggleBox`");
}

TEST(SaveResults, WrittenCompactly) {
  // failed is optional: nullopt leaves the key out, while an empty list is written as [].
  const std::pair<SaveResult, std::string> cases[] = {
      {SaveResult{true, std::nullopt}, R"({"ok":true})"},
      {SaveResult{false, std::vector<std::string>{"热键格式无效"}},
       R"({"ok":false,"failed":["热键格式无效"]})"},
      {SaveResult{true, std::vector<std::string>{}}, R"({"ok":true,"failed":[]})"},
  };
  for (const auto& [result, text] : cases) {
    auto answers = std::make_shared<std::vector<test::Answer>>();
    test::RecordingResponder responder(answers);
    reply_save_result(responder, result);
    ASSERT_EQ(answers->size(), 1u);
    // A save that reports failures is still a successful answer; ok here says that the command
    // gave a result, not that the save worked.
    EXPECT_TRUE((*answers)[0].ok);
    EXPECT_EQ((*answers)[0].json, text);
  }
  auto answers = std::make_shared<std::vector<test::Answer>>();
  test::RecordingResponder responder(answers);
  reply_save_result(responder, Error{"no \"luck\""});
  ASSERT_EQ(answers->size(), 1u);
  EXPECT_FALSE((*answers)[0].ok);
  EXPECT_EQ((*answers)[0].json, R"("no \"luck\"")");
}

}  // namespace
}  // namespace quivo
