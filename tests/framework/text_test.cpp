/*
 * Runs two text helpers over tables of inputs and expected results: one cuts UTF-8 text to a
 * number of UTF-16 units, the other turns shortcut text into GTK's accelerator form.
 */
#include "framework/text.hpp"

#include <gtest/gtest.h>

namespace quivo::fw::detail {
namespace {

TEST(TruncateUtf16, KeepsWholeCharactersWithinTheUnits) {
  const std::string han = "易跃";                // two BMP characters: two units, six bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // one character outside the BMP: two units
  struct Case {
    std::string text;
    std::size_t units;
    std::string expected;
  } cases[] = {
      {"", 128, ""},
      {"Quivo", 128, "Quivo"},
      {"Quivo", 3, "Qui"},
      {han + " Quivo", 2, han},
      {han + " Quivo", 128, han + " Quivo"},
      {"a" + emoji, 2, "a"},  // the pair does not fit: not split
      {"a" + emoji, 3, "a" + emoji},
      {std::string(200, 'x'), 128, std::string(128, 'x')},
  };
  // The limit is in units, not bytes: a limit of 2 keeps both Chinese characters, which take six
  // bytes.
  for (const Case& c : cases) {
    EXPECT_EQ(truncate_utf16(c.text, c.units), c.expected) << c.text << " / " << c.units;
  }
}

TEST(GtkAccelerator, ConvertsModifiersAndKey) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  } cases[] = {
      {"Ctrl+Q", "<Control>q"},
      {"CmdOrCtrl+Shift+N", "<Control><Shift>n"},
      {"alt + F4", "<Alt>F4"},
      {"Super+space", "<Super>space"},
      {"F5", "F5"},
      {"Ctrl+", std::nullopt},
      {"Ctrl", std::nullopt},
      {"Q+Ctrl", std::nullopt},
      {"", std::nullopt},
  };
  // Modifiers come first and one key last, otherwise the result is nullopt. Letters become lower
  // case, while names such as F4 stay.
  for (const Case& c : cases) EXPECT_EQ(gtk_accelerator(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quivo::fw::detail
