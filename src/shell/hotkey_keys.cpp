/*
 * Translates a parsed hotkey into the framework's form: modifier flags are mapped one by one, and
 * the key becomes a list of X keysym names. Runs of letters, digits, function keys and numpad
 * digits are computed from the enumerator's position, the rest come from a table. Control+Shift+K,
 * for example, gives the two modifier flags and the single name "k".
 */
#include "shell/hotkey_keys.hpp"

#include <string>
#include <vector>

namespace quivo::shell {
namespace {

// Only for keys in the two ranges that keysyms checks first. Letters use the enumerator's value as
// it is, so Key::A has to be 0 and the letters have to follow in order: Key::C is 2 and gives "c".
// Digits are counted from Key::Digit0 and may start anywhere.
std::string letter_or_digit(Key key) {
  const auto k = static_cast<int>(key);
  if (key >= Key::A && key <= Key::Z) return std::string(1, static_cast<char>('a' + k));
  return std::string(1, static_cast<char>('0' + (k - static_cast<int>(Key::Digit0))));
}

// X keysym names, first level first. The media keys follow X's keyboard tables: the play/pause
// key types XF86AudioPlay and, shifted, XF86AudioPause; the play key and the pause key type one
// of them each.
std::vector<std::string> keysyms(Key key) {
  const auto k = static_cast<int>(key);
  // The range tests here and below need each run of enumerators in Key to stay unbroken and in
  // order. Letters keep their lower-case name even when Shift is among the modifiers, since the
  // name is that of the key's first level.
  if ((key >= Key::A && key <= Key::Z) || (key >= Key::Digit0 && key <= Key::Digit9)) {
    return {letter_or_digit(key)};
  }
  // Function keys count from 1, hence the added one: F12 lies 11 after F1 and gives "F12". The
  // numpad digits below count from 0 and need none.
  if (key >= Key::F1 && key <= Key::F24) return {"F" + std::to_string(k - int(Key::F1) + 1)};
  if (key >= Key::Numpad0 && key <= Key::Numpad9) {
    return {"KP_" + std::to_string(k - static_cast<int>(Key::Numpad0))};
  }
  // Keysym names are case-sensitive and have to be spelled as X spells them, such as "space" but
  // "Tab".
  switch (key) {
    case Key::Backquote:
      return {"grave"};
    case Key::Backslash:
      return {"backslash"};
    case Key::BracketLeft:
      return {"bracketleft"};
    case Key::BracketRight:
      return {"bracketright"};
    case Key::Comma:
      return {"comma"};
    case Key::Equal:
      return {"equal"};
    case Key::Minus:
      return {"minus"};
    case Key::Period:
      return {"period"};
    case Key::Quote:
      // X names this key by its character, not as a quote; Enter, the page keys and PrintScreen
      // below also have X names unlike their enumerators.
      return {"apostrophe"};
    case Key::Semicolon:
      return {"semicolon"};
    case Key::Slash:
      return {"slash"};
    case Key::ArrowUp:
      return {"Up"};
    case Key::ArrowDown:
      return {"Down"};
    case Key::ArrowLeft:
      return {"Left"};
    case Key::ArrowRight:
      return {"Right"};
    case Key::Escape:
      return {"Escape"};
    case Key::Pause:
      return {"Pause"};
    case Key::Backspace:
      return {"BackSpace"};
    case Key::CapsLock:
      return {"Caps_Lock"};
    case Key::Delete:
      return {"Delete"};
    case Key::End:
      return {"End"};
    case Key::Enter:
      return {"Return"};
    case Key::Home:
      return {"Home"};
    case Key::Insert:
      return {"Insert"};
    case Key::PageDown:
      return {"Next"};
    case Key::PageUp:
      return {"Prior"};
    case Key::PrintScreen:
      return {"Print"};
    case Key::ScrollLock:
      return {"Scroll_Lock"};
    case Key::Space:
      return {"space"};
    case Key::Tab:
      return {"Tab"};
    case Key::NumpadAdd:
      return {"KP_Add"};
    case Key::NumpadDecimal:
      return {"KP_Decimal"};
    case Key::NumpadDivide:
      return {"KP_Divide"};
    case Key::NumpadEnter:
      return {"KP_Enter"};
    case Key::NumpadEqual:
      return {"KP_Equal"};
    case Key::NumpadMultiply:
      return {"KP_Multiply"};
    case Key::NumpadSubtract:
      return {"KP_Subtract"};
    case Key::NumLock:
      return {"Num_Lock"};
    case Key::AudioVolumeUp:
      return {"XF86AudioRaiseVolume"};
    case Key::AudioVolumeDown:
      return {"XF86AudioLowerVolume"};
    case Key::AudioVolumeMute:
      return {"XF86AudioMute"};
    case Key::MediaPlay:
      return {"XF86AudioPlay"};
    case Key::MediaPause:
      return {"XF86AudioPause"};
    case Key::MediaPlayPause:
      // The only key with two names. The order counts: the unshifted level comes first.
      return {"XF86AudioPlay", "XF86AudioPause"};
    case Key::MediaStop:
      return {"XF86AudioStop"};
    case Key::MediaTrackNext:
      return {"XF86AudioNext"};
    case Key::MediaTrackPrevious:
      return {"XF86AudioPrev"};
    default:
      // A key without an entry gives an empty list, so framework_hotkey then returns a hotkey with
      // modifiers but no keysym.
      return {};
  }
}

}  // namespace

fw::Hotkey framework_hotkey(const ParsedHotkey& hotkey) {
  fw::Hotkey result;
  // The core and the framework each define their own flags, so every bit is translated by name and
  // the mask is not copied whole. Bits other than these four are dropped.
  if (hotkey.modifiers & kModAlt) result.modifiers |= fw::kHotkeyAlt;
  if (hotkey.modifiers & kModControl) result.modifiers |= fw::kHotkeyControl;
  if (hotkey.modifiers & kModShift) result.modifiers |= fw::kHotkeyShift;
  if (hotkey.modifiers & kModSuper) result.modifiers |= fw::kHotkeySuper;
  result.keysyms = keysyms(hotkey.key);
  return result;
}

}  // namespace quivo::shell
