// quivo-invoke as a script calls it: exit codes, what goes to stdout and stderr, the folders and
// the log settings it honours.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "files.hpp"
#include "support/run_process.hpp"

namespace quivo {
namespace {

using test::ProcessResult;

// Compared as text, so the order of the keys and the absence of white space are part of what is
// checked.
const std::string kDefaultConfigJson =
    R"({"configVersion":1,"shortcuts":{"toggleBox":"Alt+Space"},)"
    R"("general":{"autoStart":true,"theme":"dark","blacklistDirs":[],"searchPaths":[]}})";

// Runs the built quivo-invoke program as a separate process for each call. The calls of one test
// share the folders under dir_, so whatever one process stores is there for the next; that is how
// the tests see what was really saved.
class QuivoInvokeTest : public testing::Test {
 protected:
  // Points the home, config and data folders into the temporary directory, so that calls work on
  // the test's files and not on those of the person running it.
  std::map<std::string, std::string> env() const {
    return {{"HOME", dir_.path().string()},
            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()},
            {"PATH", "/usr/bin:/bin"}};
  }
  // Runs one command to its end. Values in extra replace those of env() with the same name, which
  // lets a test move a single folder or set a log variable; the program's path becomes the first
  // argument.
  ProcessResult invoke(std::vector<std::string> args,
                       std::map<std::string, std::string> extra = {}) {
    auto environment = env();
    for (auto& [name, value] : extra) environment[name] = value;
    args.insert(args.begin(), QUIVO_INVOKE_PATH);
    return test::run_process(args, environment);
  }
  std::filesystem::path config_file() const {
    return dir_ / "config" / "com.pemrow.quivo" / "config.json";
  }

  fixtures::TempDir dir_;
};

TEST_F(QuivoInvokeTest, AnswersOnStdoutErrorsOnStderr) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  // The exit code tells the failures apart: 1 for a command that refuses its arguments, 2 for a
  // name that is not known. Names are matched exactly, so a capital letter or a trailing space is
  // enough for 2, and the space shows up in the message as a double one.
  const Case cases[] = {
      {{"get_config"}, 0, kDefaultConfigJson + "\n", ""},
      {{"get_config", "[1,2]"}, 0, kDefaultConfigJson + "\n", ""},
      {{"search", "{}"},
       1,
       "",
       "invalid args `query` for command `search`: command search missing required key query\n"},
      {{"search"},
       1,
       "",
       "invalid args `query` for command `search`: command search missing required key query\n"},
      {{"search", R"({"query":"x"})"}, 0, "{\"results\":[],\"total\":0}\n", ""},
      {{"Search"}, 2, "", "Command Search not found\n"},
      {{"search "}, 2, "", "Command search  not found\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = invoke(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(result.out, c.out) << c.args[0];
    EXPECT_EQ(result.err, c.err) << c.args[0];
  }
  // The searches above have created the index, whereas reading the configuration must not write a
  // file of defaults.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "data" / "com.pemrow.quivo" / "quivo.db"));
  EXPECT_FALSE(std::filesystem::exists(config_file()));
}

TEST_F(QuivoInvokeTest, LoadsTheConfigurationLikeSetUp) {
  // A partial file with a key that the defaults do not have: the given theme must replace the
  // default one, and locale must be carried through to the answer.
  fixtures::write_file(config_file(), R"({"general":{"theme":"light","locale":"zh-CN"}})");
  const ProcessResult result = invoke({"get_config"});
  EXPECT_EQ(result.exit_code, 0);
  const auto answer = nlohmann::json::parse(result.out);
  EXPECT_EQ(answer["general"]["theme"], "light");
  EXPECT_EQ(answer["general"]["locale"], "zh-CN");
}

TEST_F(QuivoInvokeTest, LogLinesGoToStderrUnderTheFilter) {
  // Broken JSON makes each run below produce one warning from quivo_lib::config, which serves as
  // the probe for the filter and colour settings.
  fixtures::write_file(config_file(), "{oops");
  struct Case {
    std::map<std::string, std::string> env;
    bool logged;
    bool coloured;
  };
  // The warning passes at warn and is hidden at error. A filter that does not parse does not
  // silence the log. In the last case the directive for quivo_lib::config outweighs the bare info,
  // so the warning is hidden.
  const Case cases[] = {
      {{}, true, true},
      {{{"NO_COLOR", "1"}}, true, false},
      {{{"NO_COLOR", ""}}, true, true},
      {{{"QUIVO_LOG", ""}}, false, false},
      {{{"QUIVO_LOG", "no such level=x"}}, true, true},
      {{{"QUIVO_LOG", "warn"}}, true, true},
      {{{"QUIVO_LOG", "error"}}, false, false},
      {{{"QUIVO_LOG", "quivo_lib::config=off,info"}}, false, false},
  };
  for (const auto& c : cases) {
    const ProcessResult result = invoke({"get_config"}, c.env);
    EXPECT_EQ(result.exit_code, 0);
    // Whatever the log settings, stdout carries just the answer, here the defaults that stand in
    // for the broken file.
    EXPECT_EQ(result.out, kDefaultConfigJson + "\n");
    const bool logged = result.err.find("Config file invalid (") != std::string::npos;
    EXPECT_EQ(logged, c.logged) << result.err;
    EXPECT_EQ(result.err.find('\x1b') != std::string::npos, c.coloured) << result.err;
    if (logged) {
      EXPECT_NE(result.err.find("quivo_lib::config"), std::string::npos);
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    }
  }
}

TEST_F(QuivoInvokeTest, FatalErrorEndsTheProcessWithItsMessage) {
  // A file where the data folder should be: the database cannot be opened.
  fixtures::write_file(dir_ / "blocked", "");
  // The failure comes from the environment and not from the arguments, so it ends with 101 in
  // place of the codes for refused or unknown commands, and nothing is printed as an answer.
  const ProcessResult result =
      invoke({"search", R"({"query":"x"})"}, {{"XDG_DATA_HOME", (dir_ / "blocked").string()}});
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("Failed to open index DB"), std::string::npos) << result.err;
}

TEST_F(QuivoInvokeTest, ConcurrentWritersLoseNothingAndReportNoFalseFailures) {
  // Real processes at once, as the program and scripts calling quivo-invoke run side by side:
  // phrases added by some while others save the hotkey.
  constexpr int kPhraseWriters = 6;
  // Six phrase writers with 12 calls each make 72 phrases; two more threads save the hotkey 12
  // times each.
  constexpr int kShortcutWriters = 2;
  constexpr int kCalls = 12;
  // Sized before the threads start and not resized after, so each thread can append to its own
  // inner vector without a lock.
  std::vector<std::vector<ProcessResult>> answers(kPhraseWriters + kShortcutWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kPhraseWriters + kShortcutWriters; ++w) {
    // w is copied because the loop goes on changing it while the thread runs; the rest is captured
    // by reference and outlives the threads, which are joined below.
    writers.emplace_back([&, w] {
      for (int i = 0; i < kCalls; ++i) {
        if (w < kPhraseWriters) {
          const std::string abbr = "w" + std::to_string(w) + "-" + std::to_string(i);
          answers[w].push_back(invoke(
              {"add_phrase", R"({"abbr":")" + abbr + R"(","expansion":"text","description":""})"}));
        } else {
          // Twelve calls give the letters A to L. More than 26 calls would run past Z.
          const std::string key(1, static_cast<char>('A' + i));
          answers[w].push_back(invoke(
              {"save_shortcuts", R"({"shortcuts":{"toggleBox":"Ctrl+Alt+)" + key + R"("}})"}));
        }
      }
    });
  }
  // The answers may be read only after this, when no thread writes to them any more.
  for (auto& writer : writers) writer.join();

  std::set<std::string> answered_abbrs;
  for (int w = 0; w < kPhraseWriters + kShortcutWriters; ++w) {
    for (const ProcessResult& result : answers[w]) {
      ASSERT_EQ(result.exit_code, 0) << result.err;
      if (w < kPhraseWriters) {
        answered_abbrs.insert(nlohmann::json::parse(result.out)["abbr"].get<std::string>());
      } else {
        EXPECT_EQ(result.out, "{\"ok\":true}\n");
      }
    }
  }
  // Each abbreviation names its writer and call, such as w2-7, so 72 distinct ones show that each
  // call answered with its own phrase.
  EXPECT_EQ(answered_abbrs.size(), static_cast<std::size_t>(kPhraseWriters * kCalls));

  const ProcessResult stored = invoke({"get_phrases"});
  ASSERT_EQ(stored.exit_code, 0) << stored.err;
  std::set<std::string> stored_abbrs;
  std::set<std::int64_t> ids;
  for (const auto& phrase : nlohmann::json::parse(stored.out)) {
    stored_abbrs.insert(phrase["abbr"].get<std::string>());
    ids.insert(phrase["id"].get<std::int64_t>());
  }
  // A writer that read the list before another's save and wrote it afterwards would drop a phrase
  // that had been answered as stored. Comparing the answers with the file reveals that.
  EXPECT_EQ(stored_abbrs, answered_abbrs);
  EXPECT_EQ(ids.size(), answered_abbrs.size());  // every phrase has an id of its own

  const auto config = nlohmann::json::parse(fixtures::read_file(config_file()));
  // Which save came last is left to chance, so only the common beginning of the hotkey is checked.
  EXPECT_TRUE(config["shortcuts"]["toggleBox"].get<std::string>().starts_with("Ctrl+Alt+"));
  // Nothing but the stored files and their lock files is left behind.
  EXPECT_EQ(fixtures::file_names(config_file().parent_path()),
            (std::vector<std::string>{"config.json", "config.json.lock"}));
  const auto data = fixtures::file_names(dir_ / "data" / "com.pemrow.quivo");
  EXPECT_EQ(std::count_if(data.begin(), data.end(),
                          [](const std::string& name) { return name.find(".tmp") != name.npos; }),
            0);
}

TEST_F(QuivoInvokeTest, SavesKilledBeforeTheirRenameLoseNothingAndLeaveNothingBehind) {
  // A long list, so that each save takes a while between making its temporary file and renaming
  // it over phrases.json: a kill in that span leaves the temporary file behind.
  const auto data = dir_ / "data" / "com.pemrow.quivo";
  // 1000 phrases with 2000 characters of expansion each come to about 2 MB of JSON.
  nlohmann::json stored = nlohmann::json::array();
  std::set<std::string> abbrs;
  for (int i = 0; i < 1000; ++i) {
    const std::string abbr = "p" + std::to_string(i);
    abbrs.insert(abbr);
    stored.push_back({{"id", i + 1},
                      {"abbr", abbr},
                      {"expansion", std::string(2000, 'x')},
                      {"description", ""},
                      {"created_at", 0}});
  }
  fixtures::write_file(data / "phrases.json", stored.dump());
  // Lists the folder anew on each call, as the names change while the child process runs.
  const auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& name : fixtures::file_names(data)) {
      if (name.starts_with("phrases.json.tmp.")) found.push_back(name);
    }
    return found;
  };

  // Each save is killed as soon as its temporary file shows, until three were caught so.
  int caught = 0;
  // Names noticed in earlier rounds. Without it a leftover of a killed save would be taken for the
  // temporary file of the process just started.
  std::set<std::string> seen;
  for (int attempt = 0; attempt < 100 && caught < 3; ++attempt) {
    const std::string abbr = "killed" + std::to_string(attempt);
    const pid_t pid =
        test::start_process({QUIVO_INVOKE_PATH, "add_phrase",
                             R"({"abbr":")" + abbr + R"(","expansion":"","description":""})"},
                            env());
    int status = 0;
    // With WNOHANG the call gives 0 as long as the child runs. If the child ends by itself the
    // call reaps it and the loop stops, so there is no second wait for it; the other way out kills
    // and reaps it inside the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      const auto now = temporaries();
      const auto fresh = std::find_if(
          now.begin(), now.end(), [&](const std::string& name) { return !seen.contains(name); });
      // Polls again at once: a pause here could miss the short span in which the file exists.
      if (fresh == now.end()) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // The rename may still have happened between the sighting and the kill. Only a file that is
      // there after the child was reaped proves that the save was cut short.
      if (std::filesystem::exists(data / *fresh)) ++caught;
      break;
    }
    // Takes in whatever is left now, including files that appeared after the last look.
    for (const auto& name : temporaries()) seen.insert(name);
  }
  // If no save was cut short, the checks below would pass without having tested anything.
  ASSERT_GT(caught, 0) << "no save was caught between its write and its rename";

  // The next save removes them; every phrase stored before is still there.
  const ProcessResult after =
      invoke({"add_phrase", R"({"abbr":"after","expansion":"","description":""})"});
  ASSERT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  std::set<std::string> read_back;
  for (const auto& phrase : nlohmann::json::parse(fixtures::read_file(data / "phrases.json"))) {
    read_back.insert(phrase["abbr"].get<std::string>());
  }
  // Tests for a subset and not for equality, since a save that finished before its kill has
  // rightly stored its phrase. std::includes needs sorted ranges, which std::set provides.
  EXPECT_TRUE(std::includes(read_back.begin(), read_back.end(), abbrs.begin(), abbrs.end()));
  EXPECT_EQ(read_back.count("after"), 1u);
}

// 5,000 bytes that are no database, as a damaged disk or another program might leave them.
std::string not_a_database() {
  // The fixed seed gives the same bytes on each call, so a test can call this again to compare the
  // copy that was kept with what it wrote.
  std::mt19937 generator(5);
  std::string bytes(5000, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

TEST_F(QuivoInvokeTest, ADamagedIndexIsKeptAsideAndBuiltAfresh) {
  const auto data = dir_ / "data" / "com.pemrow.quivo";
  const std::string found_calculator = R"("name":"计算器")";
  struct Case {
    std::vector<std::string> args;
    bool answered_from_the_fresh_index;  // empty until the build, which ends before the process
  };
  const Case cases[] = {
      {{"build_index"}, false},
      {{"search", R"({"query":"计算器"})"}, true},
      {{"get_index_stats"}, true},
  };
  for (const Case& c : cases) {
    // Each case must meet the damage itself, without the repaired index or the kept copy of the
    // case before.
    std::filesystem::remove_all(data);
    fixtures::write_file(data / "quivo.db", not_a_database());
    // Colour codes around the level would break up the warning text searched for below.
    const ProcessResult result = invoke(c.args, {{"NO_COLOR", "1"}});
    EXPECT_EQ(result.exit_code, 0) << c.args[0] << result.err;
    // The search and the statistics each have their own empty answer, and either one is accepted
    // here. The answer of build_index is not compared.
    if (c.answered_from_the_fresh_index) {
      EXPECT_TRUE(result.out == "{\"results\":[],\"total\":0}\n" ||
                  result.out == R"({"total":0,"programs":0,"files":0,"settings":0,"urls":0})"
                                "\n")
          << result.out;
    }
    const std::string warning =
        "WARN quivo_lib::db: Index file damaged (file is not a database), "
        "kept as " +
        (data / "quivo.db.corrupt-").string();
    // The text searched for stops at "corrupt-", as the rest of the copy's name is not fixed by
    // this test.
    EXPECT_NE(result.err.find(warning), std::string::npos) << result.err;
    const auto names = fixtures::file_names(data);
    const auto copy = std::find_if(names.begin(), names.end(), [](const std::string& name) {
      return name.starts_with("quivo.db.corrupt-");
    });
    ASSERT_NE(copy, names.end());
    EXPECT_EQ(fixtures::read_file(data / *copy), not_a_database());

    // A second process must find a built index: the first one answered early but finished building
    // before it ended.
    const ProcessResult found = invoke({"search", R"({"query":"计算器"})"});
    EXPECT_EQ(found.exit_code, 0);
    EXPECT_NE(found.out.find(found_calculator), std::string::npos) << found.out;
  }
}

TEST_F(QuivoInvokeTest, ProcessesFindingTheSameDamageAtOnceDealWithItOnce) {
  const auto data = dir_ / "data" / "com.pemrow.quivo";
  fixtures::write_file(data / "quivo.db", not_a_database());
  std::vector<ProcessResult> results(6);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < results.size(); ++i) {
    callers.emplace_back([&, i] {
      // One process builds while five search, all meeting the same damaged file. Each thread
      // writes only its own element of a vector that already has its final size.
      results[i] = i == 0 ? invoke({"build_index"}) : invoke({"search", R"({"query":"calc"})"});
    });
  }
  for (auto& caller : callers) caller.join();
  for (const ProcessResult& result : results) EXPECT_EQ(result.exit_code, 0) << result.err;
  const auto names = fixtures::file_names(data);
  // A second copy would mean that another process had taken the fresh index for the damaged one
  // and moved it away too. Names ending in -journal are left out of the count.
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& name) {
                            return name.starts_with("quivo.db.corrupt-") &&
                                   !name.ends_with("-journal");
                          }),
            1);
  const auto stats = nlohmann::json::parse(invoke({"get_index_stats"}).out);
  // Exact numbers, so entries that were missing or stored twice after the simultaneous start would
  // show.
  EXPECT_EQ(stats["settings"], 19);
  EXPECT_EQ(stats["urls"], 6);
}

TEST_F(QuivoInvokeTest, UsageErrors) {
  // A call without a command and arguments that are not JSON both end with 64. Valid JSON that
  // lacks a required key gets as far as the command and ends with 1, as tested above.
  EXPECT_EQ(invoke({}).exit_code, 64);
  EXPECT_EQ(invoke({"search", "{not json"}).exit_code, 64);
}

}  // namespace
}  // namespace quivo
