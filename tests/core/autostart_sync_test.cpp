/*
 * Tests how the wanted autostart setting is brought in line with the system's registration. The
 * service is a scripted fake: each case supplies the answers to its queries and the errors of its
 * changes, then checks the calls made, the log, the configuration flag and whether the file was
 * written. A change is attempted only when the first query disagrees with the wish. Only after a
 * failed change is the system asked again, and the configuration then follows what the system
 * reports.
 */
#include "core/autostart_sync.hpp"

#include <gtest/gtest.h>

#include "core_fixture.hpp"

namespace quivo {
namespace {

TEST(SyncAutostart, Decisions) {
  struct Case {
    const char* what;
    bool wanted;
    bool config_flag;  // autoStart in the configuration before the call
    // Answers for successive queries, first one first; nullopt stands for a query that fails.
    std::deque<std::optional<bool>> queries;
    // Empty when the call is to succeed, otherwise the error text, which must turn up in the
    // warning.
    std::optional<std::string> enable_error;
    std::optional<std::string> disable_error;
    std::vector<std::string> calls;
    std::vector<std::string> warnings;
    std::vector<std::string> infos;
    bool config_after;
    // Whether a configuration file exists afterwards. It is written only when the flag had to
    // change.
    bool saved;
  };
  // A failed first query counts as not registered: with the wish on, enabling is tried, and with
  // the wish off nothing is done. A failed second query counts as an unchanged system, so it reads
  // as off after a failed enable and as on after a failed disable. In the last case the flag
  // already equals what the system reports, so there is neither a divergence message nor a save.
  const Case cases[] = {
      {"registered already", true, true, {true}, {}, {}, {"query"}, {}, {}, true, false},
      {"enabled", true, true, {false}, {}, {}, {"query", "enable"}, {}, {}, true, false},
      {"enable fails, system says no",
       true,
       true,
       {false, false},
       "denied",
       {},
       {"query", "enable", "query"},
       {"Failed to enable autostart: denied"},
       {"Autostart diverged: config=true, os=false"},
       false,
       true},
      {"enable fails, system says yes",
       true,
       true,
       {false, true},
       "denied",
       {},
       {"query", "enable", "query"},
       {"Failed to enable autostart: denied"},
       {},
       true,
       false},
      {"enable fails, second query fails",
       true,
       true,
       {std::nullopt, std::nullopt},
       "denied",
       {},
       {"query", "enable", "query"},
       {"Failed to enable autostart: denied"},
       {"Autostart diverged: config=true, os=false"},
       false,
       true},
      {"first query fails, wanted off",
       false,
       false,
       {std::nullopt},
       {},
       {},
       {"query"},
       {},
       {},
       false,
       false},
      {"disabled", false, false, {true}, {}, {}, {"query", "disable"}, {}, {}, false, false},
      {"disable fails, second query fails",
       false,
       false,
       {true, std::nullopt},
       {},
       "busy",
       {"query", "disable", "query"},
       {"Failed to disable autostart: busy"},
       {"Autostart diverged: config=false, os=true"},
       true,
       true},
      {"diverged but the configuration already agrees",
       true,
       false,
       {false, false},
       "denied",
       {},
       {"query", "enable", "query"},
       {"Failed to enable autostart: denied"},
       {},
       false,
       false},
  };
  for (const auto& c : cases) {
    // A fresh application and log for each case, so that calls, messages and the saved file cannot
    // come from an earlier one.
    test::TestApp t;
    test::LogCapture log;
    t.autostart->query_answers = c.queries;
    t.autostart->enable_error = c.enable_error;
    t.autostart->disable_error = c.disable_error;
    // The flag is set apart from the wanted value, because the last case needs the two to differ.
    t.app.state->lock()->general.auto_start = c.config_flag;

    sync_autostart(t.app, *t.app.state, c.wanted);

    EXPECT_EQ(t.autostart->calls(), c.calls) << c.what;
    EXPECT_EQ(test::messages(log, "WARN", "quivo_lib::config"), c.warnings) << c.what;
    EXPECT_EQ(test::messages(log, "INFO", "quivo_lib::config"), c.infos) << c.what;
    EXPECT_EQ(t.app.state->lock()->general.auto_start, c.config_after) << c.what;
    const auto file = t.dir / "config/config.json";
    EXPECT_EQ(std::filesystem::exists(file), c.saved) << c.what;
    if (c.saved) {
      const std::string expected =
          std::string("\"autoStart\": ") + (c.config_after ? "true" : "false");
      // Searches the file's text, so it depends on the single space written after the colon.
      EXPECT_NE(fixtures::read_file(file).find(expected), std::string::npos) << c.what;
    }
  }
}

TEST(SyncAutostart, WithoutAServiceNothingIsRegistered) {
  test::TestApp t;
  test::LogCapture log;
  t.app.autostart = platform::no_autostart();
  sync_autostart(t.app, *t.app.state, true);
  EXPECT_EQ(t.app.state->lock()->general.auto_start, false);
  EXPECT_EQ(test::messages(log, "WARN", "quivo_lib::config").size(), 1u);
}

}  // namespace
}  // namespace quivo
