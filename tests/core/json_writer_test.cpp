#include "core/json_writer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace quivo {
namespace {

using namespace std::string_literals;

TEST(JsonQuote, EscapesControlsAndMendsIllFormedUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\n\n\x01", R"("q\"b\\n\n\u0001")"},
      {"控制面板", "\"控制面板\""},
      {"a\xff"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},                                                       // a stray byte
      {"\xE6\x8E", "\"\xEF\xBF\xBD\""},                              // a cut-off character
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xC0\xAF\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\\\"\""},            // an overlong form
      {"x\0y"s, R"("x\u0000y")"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string quoted = json_quote(text);
    EXPECT_EQ(quoted, expected);
    // Whatever the input, the output is JSON that a strict reader accepts.
    EXPECT_TRUE(nlohmann::json::accept(quoted)) << quoted;
  }
}

TEST(JsonWriter, KeysAndValuesAreMendedToo) {
  JsonWriter out;
  out.begin_object().key("k\xff").value(std::string_view("v\xfe")).end_object();
  EXPECT_EQ(std::move(out).text(), "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace quivo
