/*
 * Checks how a filter text becomes a list of target and level directives, how the directive with
 * the longest matching target decides a level, and how a finished log line looks. The LogFilter
 * tests call the parser and the lookup directly. The LogLines tests either send events through the
 * loggers into a capture or hand a message straight to the formatter. Each test builds its own
 * input, so none depends on another having run.
 */
#include "core/logging.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/log_capture.hpp"

namespace quivo {
namespace {

using spdlog::level::level_enum;

TEST(LogFilter, Parsing) {
  struct Case {
    std::string text;
    // nullopt means the text is rejected as a whole; an engaged but empty vector means it is valid
    // and yields no directives, as for a lone comma.
    std::optional<std::vector<std::pair<std::string, level_enum>>> directives;
  };
  const Case cases[] = {
      {"info", {{{"", level_enum::info}}}},
      {"WARN", {{{"", level_enum::warn}}}},
      {"quivo_lib::search=warn,info",
       {{{"quivo_lib::search", level_enum::warn}, {"", level_enum::info}}}},
      {" quivo_lib = off , debug ", {{{"quivo_lib", level_enum::off}, {"", level_enum::debug}}}},
      {"quivo_lib", {{{"quivo_lib", level_enum::trace}}}},
      {"", {{}}},
      {",", {{}}},
      {"quivo_lib::search=verbose", std::nullopt},
      {"a=b=c", std::nullopt},
      {"=info", std::nullopt},
      {"info,no spaces allowed", std::nullopt},
      {"\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_log_filter(c.text);
    // Fatal check: past it both sides hold a value or neither does, so the dereferences below are
    // valid.
    ASSERT_EQ(parsed.has_value(), c.directives.has_value()) << c.text;
    if (!parsed) continue;
    std::vector<std::pair<std::string, level_enum>> got;
    for (const auto& d : *parsed) got.emplace_back(d.target, d.level);
    EXPECT_EQ(got, *c.directives) << c.text;
  }
}

TEST(LogFilter, LongestMatchingTargetWins) {
  // Both quivo_lib::sea and quivo_lib::search begin the name quivo_lib::search; the longer one
  // wins, giving warn although off comes last. quivo_lib::config matches neither and falls to the
  // bare info.
  const auto directives = *parse_log_filter("quivo_lib::search=warn,info,quivo_lib::sea=off");
  EXPECT_EQ(level_for_target(directives, "quivo_lib::search"), level_enum::warn);
  EXPECT_EQ(level_for_target(directives, "quivo_lib::search::deep"), level_enum::warn);
  EXPECT_EQ(level_for_target(directives, "quivo_lib::config"), level_enum::info);
  EXPECT_EQ(level_for_target(directives, "quivo_lib"), level_enum::info);
  EXPECT_EQ(level_for_target({}, "quivo_lib"), level_enum::off);
}

TEST(LogLines, OneLinePerEventWithStampLevelTargetAndMessage) {
  test::LogCapture log("quivo_lib::search=warn,info");
  log_for(kLogConfig).info("Loaded {}", 3);
  log_for(kLogSearch).info("hidden");
  log_for(kLogSearch).warn("FTS prepare failed (query: {}), falling back to LIKE", "\"a\"*");
  const auto raw = log.raw();
  // Three events were sent, but the info one for search lies below its warn level.
  ASSERT_EQ(raw.size(), 2u);
  const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )");
  EXPECT_TRUE(std::regex_search(raw[0], stamp)) << raw[0];
  EXPECT_TRUE(raw[0].ends_with("Z  INFO quivo_lib::config: Loaded 3\n")) << raw[0];
  EXPECT_TRUE(raw[1].ends_with(
      "Z  WARN quivo_lib::search: FTS prepare failed (query: \"a\"*), falling back to LIKE\n"))
      << raw[1];
}

TEST(LogLines, ColourCodesOnlyWhenAsked) {
  spdlog::details::log_msg msg("quivo_lib::config", spdlog::level::warn, "hello");
  spdlog::memory_buf_t plain, coloured;
  make_log_formatter(false)->format(msg, plain);
  make_log_formatter(true)->format(msg, coloured);
  const std::string plain_text(plain.data(), plain.size());
  const std::string coloured_text(coloured.data(), coloured.size());
  EXPECT_EQ(plain_text.find('\x1b'), std::string::npos);
  EXPECT_NE(coloured_text.find("\x1b[33m WARN\x1b[0m"), std::string::npos) << coloured_text;
  EXPECT_TRUE(coloured_text.ends_with("hello\n"));
}

TEST(LogLines, NothingIsLoggedWithoutDirectives) {
  test::LogCapture log("");
  log_for(kLogConfig).warn("dropped");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace quivo
