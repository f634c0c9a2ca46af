/*
 * Turns hotkey text into modifier bits plus one key, and turns a key back into a readable name.
 * Both directions draw on the kKeys table: parsing looks names up in a hash map built from it on
 * first use, while key_name scans the table itself. parse_hotkey_text splits the text at '+',
 * tries a piece as a modifier first and then as a key, and stops at the first piece it can't
 * accept, with an error that quotes it. Apart from that map, which doesn't change once built, no
 * state is kept between calls.
 */
#include "core/hotkey.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/utf8.hpp"

namespace quivo {
namespace {

// One row per key. Input is upper-cased before the lookup, so an accepted name written here with a
// lower-case letter would never match. The display text is not accepted by itself: it parses back
// because its upper-case form also stands among the names, as "NumpadAdd" does through
// "NUMPADADD". That row fills all four slots, so a fifth name needs a larger array.
struct KeyInfo {
  Key key;
  std::string_view display;                 // key_name
  std::array<std::string_view, 4> names{};  // accepted names, upper case; empty slots unused
};

// clang-format off
constexpr KeyInfo kKeys[] = {
    {Key::A, "A", {"A", "KEYA"}}, {Key::B, "B", {"B", "KEYB"}}, {Key::C, "C", {"C", "KEYC"}},
    {Key::D, "D", {"D", "KEYD"}}, {Key::E, "E", {"E", "KEYE"}}, {Key::F, "F", {"F", "KEYF"}},
    {Key::G, "G", {"G", "KEYG"}}, {Key::H, "H", {"H", "KEYH"}}, {Key::I, "I", {"I", "KEYI"}},
    {Key::J, "J", {"J", "KEYJ"}}, {Key::K, "K", {"K", "KEYK"}}, {Key::L, "L", {"L", "KEYL"}},
    {Key::M, "M", {"M", "KEYM"}}, {Key::N, "N", {"N", "KEYN"}}, {Key::O, "O", {"O", "KEYO"}},
    {Key::P, "P", {"P", "KEYP"}}, {Key::Q, "Q", {"Q", "KEYQ"}}, {Key::R, "R", {"R", "KEYR"}},
    {Key::S, "S", {"S", "KEYS"}}, {Key::T, "T", {"T", "KEYT"}}, {Key::U, "U", {"U", "KEYU"}},
    {Key::V, "V", {"V", "KEYV"}}, {Key::W, "W", {"W", "KEYW"}}, {Key::X, "X", {"X", "KEYX"}},
    {Key::Y, "Y", {"Y", "KEYY"}}, {Key::Z, "Z", {"Z", "KEYZ"}},
    {Key::Digit0, "Digit0", {"0", "DIGIT0"}}, {Key::Digit1, "Digit1", {"1", "DIGIT1"}},
    {Key::Digit2, "Digit2", {"2", "DIGIT2"}}, {Key::Digit3, "Digit3", {"3", "DIGIT3"}},
    {Key::Digit4, "Digit4", {"4", "DIGIT4"}}, {Key::Digit5, "Digit5", {"5", "DIGIT5"}},
    {Key::Digit6, "Digit6", {"6", "DIGIT6"}}, {Key::Digit7, "Digit7", {"7", "DIGIT7"}},
    {Key::Digit8, "Digit8", {"8", "DIGIT8"}}, {Key::Digit9, "Digit9", {"9", "DIGIT9"}},
    {Key::F1, "F1", {"F1"}}, {Key::F2, "F2", {"F2"}}, {Key::F3, "F3", {"F3"}},
    {Key::F4, "F4", {"F4"}}, {Key::F5, "F5", {"F5"}}, {Key::F6, "F6", {"F6"}},
    {Key::F7, "F7", {"F7"}}, {Key::F8, "F8", {"F8"}}, {Key::F9, "F9", {"F9"}},
    {Key::F10, "F10", {"F10"}}, {Key::F11, "F11", {"F11"}}, {Key::F12, "F12", {"F12"}},
    {Key::F13, "F13", {"F13"}}, {Key::F14, "F14", {"F14"}}, {Key::F15, "F15", {"F15"}},
    {Key::F16, "F16", {"F16"}}, {Key::F17, "F17", {"F17"}}, {Key::F18, "F18", {"F18"}},
    {Key::F19, "F19", {"F19"}}, {Key::F20, "F20", {"F20"}}, {Key::F21, "F21", {"F21"}},
    {Key::F22, "F22", {"F22"}}, {Key::F23, "F23", {"F23"}}, {Key::F24, "F24", {"F24"}},
    {Key::Backquote, "Backquote", {"`", "BACKQUOTE"}},
    {Key::Backslash, "Backslash", {"\\", "BACKSLASH"}},
    {Key::BracketLeft, "BracketLeft", {"[", "BRACKETLEFT"}},
    {Key::BracketRight, "BracketRight", {"]", "BRACKETRIGHT"}},
    {Key::Comma, "Comma", {",", "COMMA"}},
    {Key::Equal, "Equal", {"=", "EQUAL"}},
    {Key::Minus, "Minus", {"-", "MINUS"}},
    {Key::Period, "Period", {".", "PERIOD"}},
    {Key::Quote, "Quote", {"'", "QUOTE"}},
    {Key::Semicolon, "Semicolon", {";", "SEMICOLON"}},
    {Key::Slash, "Slash", {"/", "SLASH"}},
    {Key::ArrowUp, "ArrowUp", {"UP", "ARROWUP"}},
    {Key::ArrowDown, "ArrowDown", {"DOWN", "ARROWDOWN"}},
    {Key::ArrowLeft, "ArrowLeft", {"LEFT", "ARROWLEFT"}},
    {Key::ArrowRight, "ArrowRight", {"RIGHT", "ARROWRIGHT"}},
    {Key::Escape, "Escape", {"ESC", "ESCAPE"}},
    {Key::Pause, "Pause", {"PAUSE", "PAUSEBREAK"}},
    {Key::Backspace, "Backspace", {"BACKSPACE"}},
    {Key::CapsLock, "CapsLock", {"CAPSLOCK"}},
    {Key::Delete, "Delete", {"DELETE"}},
    {Key::End, "End", {"END"}},
    {Key::Enter, "Enter", {"ENTER"}},
    {Key::Home, "Home", {"HOME"}},
    {Key::Insert, "Insert", {"INSERT"}},
    {Key::PageDown, "PageDown", {"PAGEDOWN"}},
    {Key::PageUp, "PageUp", {"PAGEUP"}},
    {Key::PrintScreen, "PrintScreen", {"PRINTSCREEN"}},
    {Key::ScrollLock, "ScrollLock", {"SCROLLLOCK"}},
    {Key::Space, "Space", {"SPACE"}},
    {Key::Tab, "Tab", {"TAB"}},
    {Key::Numpad0, "Numpad0", {"NUM0", "NUMPAD0"}}, {Key::Numpad1, "Numpad1", {"NUM1", "NUMPAD1"}},
    {Key::Numpad2, "Numpad2", {"NUM2", "NUMPAD2"}}, {Key::Numpad3, "Numpad3", {"NUM3", "NUMPAD3"}},
    {Key::Numpad4, "Numpad4", {"NUM4", "NUMPAD4"}}, {Key::Numpad5, "Numpad5", {"NUM5", "NUMPAD5"}},
    {Key::Numpad6, "Numpad6", {"NUM6", "NUMPAD6"}}, {Key::Numpad7, "Numpad7", {"NUM7", "NUMPAD7"}},
    {Key::Numpad8, "Numpad8", {"NUM8", "NUMPAD8"}}, {Key::Numpad9, "Numpad9", {"NUM9", "NUMPAD9"}},
    {Key::NumpadAdd, "NumpadAdd", {"NUMADD", "NUMPADADD", "NUMPLUS", "NUMPADPLUS"}},
    {Key::NumpadDecimal, "NumpadDecimal", {"NUMDECIMAL", "NUMPADDECIMAL"}},
    {Key::NumpadDivide, "NumpadDivide", {"NUMDIVIDE", "NUMPADDIVIDE"}},
    {Key::NumpadEnter, "NumpadEnter", {"NUMENTER", "NUMPADENTER"}},
    {Key::NumpadEqual, "NumpadEqual", {"NUMEQUAL", "NUMPADEQUAL"}},
    {Key::NumpadMultiply, "NumpadMultiply", {"NUMMULTIPLY", "NUMPADMULTIPLY"}},
    {Key::NumpadSubtract, "NumpadSubtract", {"NUMSUBTRACT", "NUMPADSUBTRACT"}},
    {Key::NumLock, "NumLock", {"NUMLOCK"}},
    {Key::AudioVolumeUp, "AudioVolumeUp", {"VOLUMEUP", "AUDIOVOLUMEUP"}},
    {Key::AudioVolumeDown, "AudioVolumeDown", {"VOLUMEDOWN", "AUDIOVOLUMEDOWN"}},
    {Key::AudioVolumeMute, "AudioVolumeMute", {"VOLUMEMUTE", "AUDIOVOLUMEMUTE"}},
    {Key::MediaPlay, "MediaPlay", {"MEDIAPLAY"}},
    {Key::MediaPause, "MediaPause", {"MEDIAPAUSE"}},
    {Key::MediaPlayPause, "MediaPlayPause", {"MEDIAPLAYPAUSE"}},
    {Key::MediaStop, "MediaStop", {"MEDIASTOP"}},
    {Key::MediaTrackNext, "MediaTrackNext", {"MEDIATRACKNEXT"}},
    {Key::MediaTrackPrevious, "MediaTrackPrevious", {"MEDIATRACKPREV", "MEDIATRACKPREVIOUS"}},
};
// clang-format on

constexpr std::pair<std::string_view, Modifier> kModifiers[] = {
    {"ALT", kModAlt},
    {"OPTION", kModAlt},
    {"CTRL", kModControl},
    {"CONTROL", kModControl},
    {"CMDORCTRL", kModControl},
    {"CMDORCONTROL", kModControl},
    {"COMMANDORCTRL", kModControl},
    {"COMMANDORCONTROL", kModControl},
    {"SHIFT", kModShift},
    {"SUPER", kModSuper},
    {"CMD", kModSuper},
    {"COMMAND", kModSuper},
};

// The map is built inside the initializer of a static local, which C++ runs once even when several
// threads call at the same time. Its keys are views of the string literals in kKeys, which live as
// long as the program, so no text is copied.
const std::unordered_map<std::string_view, Key>& key_names() {
  static const std::unordered_map<std::string_view, Key> table = [] {
    std::unordered_map<std::string_view, Key> map;
    for (const auto& info : kKeys) {
      for (const auto name : info.names) {
        // Without the test, the first unused slot, in the row of Key::A, would enter the empty
        // string as a name, and an empty hotkey text would parse as the key A. emplace keeps an
        // existing entry, so if two rows shared a name the earlier row would win.
        if (!name.empty()) map.emplace(name, info.key);
      }
    }
    return map;
  }();
  return table;
}

// Names are ASCII; letter case is ignored by comparing upper-cased copies.
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Bytes outside a to z, including those of multi-byte UTF-8 characters, stay as they are,
    // whatever the locale. For example 'k' is 107 - 97 + 65 = 75, which is 'K'.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<Key> find_key(std::string_view name) {
  const auto& names = key_names();
  // The upper-cased string is a temporary that ends with this statement. That is enough, because
  // the iterator refers to the map's entry and not to the text searched for.
  const auto it = names.find(upper_ascii(name));
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// Several names may share one bit: "Ctrl" and "CmdOrCtrl" both give kModControl, whereas "Cmd"
// alone gives kModSuper. No modifier name is also a key name in kKeys, so the parser's order of
// trying them does not change a result.
std::optional<Modifier> find_modifier(std::string_view name) {
  const std::string upper = upper_ascii(name);
  for (const auto& [n, m] : kModifiers) {
    if (upper == n) return m;
  }
  return std::nullopt;
}

Error refuse(std::string why) {
  return Error{std::move(why)};
}

}  // namespace

// Text without '+' must be a key name, so "F5" parses with no modifiers, while "Alt" alone is
// refused as an unknown key. Other text is any number of modifiers followed by exactly one key,
// with white space allowed around the parts.
Result<ParsedHotkey> parse_hotkey_text(std::string_view text) {
  if (text.find('+') == std::string_view::npos) {
    // A single name is taken as it stands: white space around it makes it no key name.
    if (const auto key = find_key(text)) return ParsedHotkey{0, *key};
    if (text.empty()) return refuse("the hotkey text is empty");
    return refuse("unknown key \"" + std::string(text) + "\"");
  }

  ParsedHotkey hotkey;
  bool have_key = false;
  std::size_t start = 0;
  // For "ctrl + shift + k" the '+' signs are at 5 and 13, so the pieces trim to "ctrl", "shift"
  // and "k". The bits become 2 | 4 = 6 and the key is K.
  for (;;) {
    const std::size_t plus = text.find('+', start);
    const std::string_view raw =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    const std::string_view piece = platform::trim_unicode_white_space(raw);
    // "Alt+" ends up here too: start is then equal to the text's length, for which substr gives an
    // empty view instead of throwing. "Alt++" is refused the same way, so the plus key of the
    // numeric pad has to be written by name, such as "Alt+NumPlus".
    if (piece.empty()) return refuse("empty part in \"" + std::string(text) + "\"");
    // The key must come last, so "K+Alt" is refused even though Alt is a known modifier.
    if (have_key) {
      return refuse("\"" + std::string(piece) + "\" follows the key");
    }
    if (const auto modifier = find_modifier(piece)) {
      // Repeating a modifier changes nothing, since its bit is already set: "Ctrl+Control+K"
      // equals "Ctrl+K".
      hotkey.modifiers |= *modifier;
    } else if (const auto key = find_key(piece)) {
      hotkey.key = *key;
      have_key = true;
    } else {
      return refuse("unknown key \"" + std::string(piece) + "\"");
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Reached by text made of modifiers alone, such as "Ctrl+Shift". Without this test it would
  // return the default key, Space.
  if (!have_key) return refuse("no key in \"" + std::string(text) + "\"");
  return hotkey;
}

// The view returned points to a string literal, so callers may keep it. "Unknown" is for a value
// that has no row in kKeys, and it does not parse back.
std::string_view key_name(Key key) {
  for (const auto& info : kKeys) {
    if (info.key == key) return info.display;
  }
  return "Unknown";
}

}  // namespace quivo
