// Every command of this module set answered through the command layer, as a page calls it.
#include <gtest/gtest.h>

#include "core/index.hpp"
#include "core_fixture.hpp"

namespace quivo {
namespace {

using nlohmann::json;

// Each test gets its own application and log, so phrases, settings and index counts start fresh.
// Tests send commands by name with a JSON payload and compare the answer's text, which also fixes
// the order of its fields.
class CommandBodiesTest : public ::testing::Test {
 protected:
  // Starts out as failed, so a command that gave no answer is not taken for a success.
  struct Reply {
    bool failed = true;
    std::string json;
  };
  // Sends one command and requires that it is known and answered exactly once. These are
  // expectations, not assertions, because a fatal assertion cannot be used in a function that
  // returns a value; hence the separate return for a missing answer.
  Reply call(const std::string& command, json payload = json::object()) {
    const auto sent = test::invoke(t_.app, command, std::move(payload));
    EXPECT_TRUE(sent.handled) << command;
    EXPECT_EQ(sent.answers.size(), 1u) << command;
    if (sent.answers.empty()) return {};
    return {!sent.answers[0].ok, sent.answers[0].json};
  }
  // The answer's JSON value; a failed answer's value is its error text.
  json value(const std::string& command, json payload = json::object()) {
    return json::parse(call(command, std::move(payload)).json);
  }

  test::TestApp t_;
  test::LogCapture log_;
};

TEST_F(CommandBodiesTest, IndexCommands) {
  EXPECT_EQ(call("get_index_stats").json,
            R"({"total":0,"programs":0,"files":0,"settings":0,"urls":0})");
  EXPECT_EQ(call("build_index", json(nullptr)).json, "null");  // no argument read: any payload
  // Before the build every count is zero. Afterwards the 19 settings and 6 addresses make up the
  // total of 25, with no programs or files found in the test environment.
  EXPECT_EQ(call("get_index_stats", json::array()).json,
            R"({"total":25,"programs":0,"files":0,"settings":19,"urls":6})");
  EXPECT_EQ(call("start_watcher").json, "null");
}

TEST_F(CommandBodiesTest, LaunchAndOpen) {
  EXPECT_EQ(
      value(
          "launch_result",
          {{"itemId", 3}, {"name", "Bing"}, {"target", "https://b.invalid/"}, {"category", "url"}}),
      "已打开网址: Bing");
  // Makes only the launcher fail. Addresses go through the separate opener, so the open_url calls
  // below are not affected.
  t_.launcher->start_error = "no opener";
  const auto failed =
      call("launch_result",
           {{"itemId", -1}, {"name", "x"}, {"target", "devmgmt.msc"}, {"category", "setting"}});
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(json::parse(failed.json), "启动失败: no opener");

  EXPECT_EQ(call("open_url", {{"url", "mailto:a@b.invalid"}}).json, "null");
  const auto refused = call("open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_TRUE(refused.failed);
  // Holds the launched address and the mail address in call order. The refused file address never
  // reached the opener.
  EXPECT_EQ(t_.opener->opened(),
            (std::vector<std::string>{"https://b.invalid/", "mailto:a@b.invalid"}));

  // Arguments are decoded in order; the first refused one answers.
  const auto wrong = call("launch_result", {{"itemId", "3"}, {"target", "x"}, {"category", "y"}});
  // This payload has two faults, a text where itemId needs a number and no name at all. The error
  // must speak of itemId, the first argument.
  EXPECT_TRUE(wrong.failed);
  EXPECT_TRUE(json::parse(wrong.json)
                  .get<std::string>()
                  .starts_with("invalid args `itemId` for command `launch_result`"));
}

TEST_F(CommandBodiesTest, PhraseCommands) {
  EXPECT_EQ(call("get_phrases").json, "[]");
  // An unknown abbreviation is answered with null and is not an error.
  EXPECT_EQ(call("expand_phrase", {{"abbr", "sig"}}).json, "null");
  const json added =
      value("add_phrase", {{"abbr", "sig"}, {"expansion", "Best"}, {"description", ""}});
  EXPECT_EQ(added["id"], 1);
  EXPECT_EQ(added["description"], "");
  EXPECT_EQ(call("get_phrases").json, call("get_phrase_data").json);
  EXPECT_EQ(value("expand_phrase", {{"abbr", "sig"}}), added);
  EXPECT_EQ(value("get_phrases"), json::array({added}));

  // The id must be a JSON integer: 3.0 is refused although its value is whole, and so are a text
  // and null.
  for (const json& id : {json(3.0), json("1"), json(nullptr)}) {
    EXPECT_TRUE(call("remove_phrase", {{"id", id}}).failed) << id.dump();
  }
  // Removing an id that does not exist succeeds quietly, just like removing a real one.
  EXPECT_EQ(call("remove_phrase", {{"id", -1}}).json, "null");
  EXPECT_EQ(call("remove_phrase", {{"id", 1}}).json, "null");
  EXPECT_EQ(call("get_phrases").json, "[]");
}

TEST_F(CommandBodiesTest, ConfigurationCommands) {
  EXPECT_EQ(call("supports_autostart", json("anything")).json, "true");
  // "Alt+" names a modifier without a key. The refusal comes back as data, with ok set to false
  // and a list of messages.
  EXPECT_EQ(call("save_shortcuts", {{"shortcuts", {{"toggleBox", "Alt+"}}}}).json,
            R"({"ok":false,"failed":["热键格式无效"]})");
  EXPECT_EQ(call("save_shortcuts", {{"shortcuts", {{"toggleBox", "Ctrl+K"}}}}).json,
            R"({"ok":true})");
  // The unknown theme is accepted with ok, but the configuration read back below holds "dark"
  // instead.
  EXPECT_EQ(call("save_general", {{"general", {{"theme", "midnight"}, {"autoStart", false}}}}).json,
            R"({"ok":true})");
  EXPECT_EQ(
      call("get_config").json,
      R"({"configVersion":1,"shortcuts":{"toggleBox":"Ctrl+K"},"general":{"autoStart":false,"theme":"dark","blacklistDirs":[],"searchPaths":[]}})");
  // A value of the wrong type or a missing argument fails the call itself, unlike the badly formed
  // shortcut above, which gets a normal answer object.
  EXPECT_TRUE(call("save_general", {{"general", {{"autoStart", "yes"}}}}).failed);
  EXPECT_TRUE(call("save_shortcuts", json::object()).failed);
}

}  // namespace
}  // namespace quivo
