// The hotkey text grammar ("Alt+Space", "ctrl + shift + k", ...) shared by the configuration
// commands, which refuse a text that cannot be registered, and the shell's shortcut registration.
// Pure: no platform calls, no logging.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quivo {

// Modifier bits of a parsed hotkey.
enum Modifier : std::uint8_t {
  kModAlt = 1 << 0,
  kModControl = 1 << 1,
  kModShift = 1 << 2,
  kModSuper = 1 << 3,
};

// Every key a hotkey text can name.
enum class Key : std::uint8_t {
  // clang-format off
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  Backquote, Backslash, BracketLeft, BracketRight, Comma, Equal, Minus, Period, Quote, Semicolon, Slash,
  ArrowUp, ArrowDown, ArrowLeft, ArrowRight,
  Escape, Pause, Backspace, CapsLock, Delete, End, Enter, Home, Insert, PageDown, PageUp,
  PrintScreen, ScrollLock, Space, Tab,
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadAdd, NumpadDecimal, NumpadDivide, NumpadEnter, NumpadEqual, NumpadMultiply, NumpadSubtract,
  NumLock,
  AudioVolumeUp, AudioVolumeDown, AudioVolumeMute,
  MediaPlay, MediaPause, MediaPlayPause, MediaStop, MediaTrackNext, MediaTrackPrevious,
  // clang-format on
};

struct ParsedHotkey {
  std::uint8_t modifiers = 0;  // a set of Modifier bits
  Key key = Key::Space;

  friend bool operator==(const ParsedHotkey&, const ParsedHotkey&) = default;
};

// Parses a hotkey text. On failure the error is a short English description of why the text was
// refused.
Result<ParsedHotkey> parse_hotkey_text(std::string_view text);

// A readable name of the key ("Space", "A", "F12", "NumpadAdd"), for logs and error texts.
std::string_view key_name(Key key);

}  // namespace quivo
