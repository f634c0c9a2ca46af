/*
 * Converts text in two independent ways that keep no state between calls: one walks UTF-8 by lead
 * bytes to cut it at a UTF-16 length, the other splits an accelerator at its plus signs and
 * rebuilds it in GTK's notation.
 */
#include "framework/text.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace quivo::fw::detail {

// The lead byte alone gives a character's length; continuation bytes are not checked, so the text
// should be valid UTF-8. For "a", an emoji and "b" with max_units 2, the emoji would bring the
// count to 3, so "a" is returned.
std::string truncate_utf16(std::string_view text, std::size_t max_units) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    const std::size_t cost = length == 4 ? 2 : 1;
    // The second test drops a last character whose bytes are cut off by the end of the text.
    if (units + cost > max_units || i + length > text.size()) break;
    units += cost;
    i += length;
  }
  return std::string(text.substr(0, i));
}

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Returns a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> gtk_accelerator(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    pieces.push_back(
        trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::string modifiers;
  std::string key;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string name = upper(pieces[i]);
    // An empty piece rejects the whole text: "Ctrl++" splits into "Ctrl" and two empty pieces, so
    // the plus key cannot be written as its sign.
    if (name.empty()) return std::nullopt;
    const bool last = i + 1 == pieces.size();
    if (name == "CTRL" || name == "CONTROL" || name == "CMDORCTRL" || name == "CMDORCONTROL" ||
        name == "COMMANDORCTRL" || name == "COMMANDORCONTROL") {
      modifiers += "<Control>";
    } else if (name == "ALT" || name == "OPTION") {
      modifiers += "<Alt>";
    } else if (name == "SHIFT") {
      modifiers += "<Shift>";
    } else if (name == "SUPER" || name == "CMD" || name == "COMMAND") {
      modifiers += "<Super>";
    } else if (last) {
      // Taken from the original piece, not the upper-case copy, since GTK's key names are
      // case-sensitive.
      key = std::string(pieces[i]);
    } else {
      return std::nullopt;
    }
  }
  // Reached with modifiers alone, as in "Ctrl+Shift".
  if (key.empty()) return std::nullopt;
  // GTK names letters in lower case; other names (F5, Delete, space) as they are.
  if (key.size() == 1) key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  return modifiers + key;
}

}  // namespace quivo::fw::detail
