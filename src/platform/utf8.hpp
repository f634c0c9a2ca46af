// UTF-8 handling for the whole program: validation, decoding, lossy conversion of text that comes
// from the system (file names, environment values, registry data) with U+FFFD, and the Unicode
// White_Space set.
// Hand-written on purpose: the core must not depend on GLib (whose g_utf8_* would do), and the
// standard library has no UTF-8 validation or decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quivo::platform {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes the code point at `pos` (which must be inside `text`) and advances `pos` past it. An
// ill-formed sequence reads as U+FFFD, and `pos` moves past its maximal ill-formed subpart.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// The bytes as UTF-8 text; every ill-formed sequence becomes U+FFFD (one per maximal ill-formed
// subpart, as the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of `cp` (any value up to 0x10FFFF, surrogates included) to `out`.
void append_utf8(std::string& out, char32_t cp);

// UTF-16 code units (host order) as UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);

// True for the code points of the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` (valid UTF-8) without Unicode white space at either end.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace quivo::platform
