/*
 * Checks text repair and trimming on edge cases: ill-formed UTF-8, UTF-16 with unpaired surrogates
 * and white space beyond ASCII.
 */
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

namespace quivo::platform {
namespace {

// One U+FFFD replaces the longest start of a possible sequence, so "\xE4\xB8" gives one. After
// 0xED the byte 0xA0 cannot follow, so "\xED\xA0\x80" gives three.
TEST(Utf8, LossyReplacesEachMaximalIllFormedPart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"中文", "中文"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"\xE4\xB8", "\uFFFD"},                  // truncated three-byte sequence: one replacement
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate: each byte is ill-formed
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    // Valid text passes through unchanged, so a row is valid exactly when its input equals its
    // output.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, Utf16WithUnpairedSurrogates) {
  EXPECT_EQ(utf16_to_utf8_lossy(u"A中\U0001F600"), "A中\U0001F600");
  // Only the lone surrogate is replaced; the "x" after it is kept.
  EXPECT_EQ(utf16_to_utf8_lossy(std::u16string(1, char16_t(0xD800)) + u"x"), "\uFFFDx");
  EXPECT_EQ(utf16_to_utf8_lossy(std::u16string(1, char16_t(0xDC00))), "\uFFFD");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_white_space(" \t\u3000a b\u00A0\n"), "a b");
  EXPECT_EQ(trim_unicode_white_space("\u2003\u2029"), "");
  EXPECT_EQ(trim_unicode_white_space(""), "");
  // U+200B ZERO WIDTH SPACE and U+FEFF are not White_Space.
  EXPECT_EQ(trim_unicode_white_space("\u200Bx\uFEFF"), "\u200Bx\uFEFF");
}

}  // namespace
}  // namespace quivo::platform
