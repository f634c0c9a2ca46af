// Small text helpers of the framework, for what GLib and GTK do not do: cutting UTF-8 text at a
// count of UTF-16 units (GLib counts characters or bytes), and reading the menus' accelerator
// texts ("Ctrl+Q"), which GTK's own parser does not read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quivo::fw::detail {

// The longest prefix of UTF-8 `text` that takes at most `max_units` UTF-16 code units, never
// splitting a character (a character outside the BMP takes two units).
std::string truncate_utf16(std::string_view text, std::size_t max_units);

// An accelerator text ("Ctrl+Shift+Q", "CmdOrCtrl+N", "F5") in GTK's form ("<Control><Shift>q"),
// or nothing when it names no key.
std::optional<std::string> gtk_accelerator(std::string_view text);

}  // namespace quivo::fw::detail
