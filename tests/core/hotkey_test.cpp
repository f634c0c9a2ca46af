/*
 * Checks how hotkey text becomes a modifier mask plus one key, and how a key turns back into text.
 * A table of accepted spellings and a table of refused ones go through parse_hotkey_text. The last
 * test then feeds the output of key_name into the same parser, so the two must agree on names.
 */
#include "core/hotkey.hpp"

#include <gtest/gtest.h>

namespace quivo {
namespace {

struct Accepted {
  // The modifiers are kMod bits joined with OR, and 0 means the key stands alone. Repeating one
  // changes nothing: "Ctrl+Ctrl+K" gives just kModControl.
  const char* text;
  std::uint8_t modifiers;
  Key key;
};

TEST(ParseHotkeyText, Accepts) {
  const Accepted cases[] = {
      {"Alt+Space", kModAlt, Key::Space},
      {"alt + space", kModAlt, Key::Space},
      {" alt\u3000+\tSPACE ", kModAlt, Key::Space},
      {"Space", 0, Key::Space},
      {"ctrl+shift+k", kModControl | kModShift, Key::K},
      {"Ctrl+Shift+K", kModControl | kModShift, Key::K},
      {"Ctrl+Ctrl+K", kModControl, Key::K},
      {"Option+F12", kModAlt, Key::F12},
      {"Cmd+K", kModSuper, Key::K},
      {"Command+K", kModSuper, Key::K},
      {"Super+KeyK", kModSuper, Key::K},
      {"CmdOrCtrl+K", kModControl, Key::K},
      {"CommandOrControl+Alt+Shift+Super+F24", kModControl | kModAlt | kModShift | kModSuper,
       Key::F24},
      {"Control+Digit7", kModControl, Key::Digit7},
      {"Alt+7", kModAlt, Key::Digit7},
      {"Alt+`", kModAlt, Key::Backquote},
      {"Alt+\\", kModAlt, Key::Backslash},
      {"Alt+[", kModAlt, Key::BracketLeft},
      {"Alt+]", kModAlt, Key::BracketRight},
      {"Alt+,", kModAlt, Key::Comma},
      {"Alt+=", kModAlt, Key::Equal},
      {"Alt+-", kModAlt, Key::Minus},
      {"Alt+.", kModAlt, Key::Period},
      {"Alt+'", kModAlt, Key::Quote},
      {"Alt+;", kModAlt, Key::Semicolon},
      {"Alt+/", kModAlt, Key::Slash},
      {"Alt+Up", kModAlt, Key::ArrowUp},
      {"Alt+ArrowLeft", kModAlt, Key::ArrowLeft},
      {"Esc", 0, Key::Escape},
      {"PauseBreak", 0, Key::Pause},
      {"Shift+PrintScreen", kModShift, Key::PrintScreen},
      {"Alt+Num5", kModAlt, Key::Numpad5},
      {"Alt+NumpadPlus", kModAlt, Key::NumpadAdd},
      {"Alt+NumSubtract", kModAlt, Key::NumpadSubtract},
      {"VolumeUp", 0, Key::AudioVolumeUp},
      {"MediaTrackPrev", 0, Key::MediaTrackPrevious},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_hotkey_text(c.text);
    // Has to be an ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, (ParsedHotkey{c.modifiers, c.key})) << c.text;
  }
}

// Pieces are trimmed only when the text contains a "+": " alt + SPACE " style text is accepted
// above, yet " Space" is refused here. The key must come last and there is exactly one, so
// "Space+Alt" and "Ctrl+A+B" fail. Each refusal must also carry an error message.
TEST(ParseHotkeyText, Refuses) {
  const char* cases[] = {
      "",            // empty
      " Space",      // no "+": not trimmed
      "Space ",      //
      "Alt+",        // empty piece
      "+Space",      //
      "Alt++Space",  //
      "Alt+ +K",     // a piece of white space only
      "Alt",         // no key
      "Ctrl+Alt",    //
      "Space+Alt",   // a piece after the key
      "Ctrl+A+B",    //
      "Alt+Spacebar",
      "Alt+F25",
      "Alt+Win",
      "Hyper+K",
      "Alt+Ｋ",  // full-width letter
  };
  for (const char* text : cases) {
    const auto parsed = parse_hotkey_text(text);
    EXPECT_FALSE(parsed.ok()) << text;
    EXPECT_FALSE(parsed.error().empty()) << text;
  }
}

TEST(KeyName, NamesEveryKeyItsOwnWay) {
  EXPECT_EQ(key_name(Key::Space), "Space");
  EXPECT_EQ(key_name(Key::A), "A");
  EXPECT_EQ(key_name(Key::F12), "F12");
  EXPECT_EQ(key_name(Key::NumpadAdd), "NumpadAdd");
  // Each key's name parses back to the key.
  for (int k = 0; k <= static_cast<int>(Key::MediaTrackPrevious); ++k) {
    // The cast covers the whole enum only while Key runs without gaps from 0 and
    // MediaTrackPrevious stays last. A key declared after it would go untested.
    const auto key = static_cast<Key>(k);
    const auto parsed = parse_hotkey_text(std::string(key_name(key)));
    ASSERT_TRUE(parsed.ok()) << key_name(key);
    EXPECT_EQ(parsed->key, key);
  }
}

}  // namespace
}  // namespace quivo
