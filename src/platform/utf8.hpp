// UTF-8 handling of text that comes from the system (file names, environment values, registry
// data): validation, lossy conversion with U+FFFD, and trimming of Unicode white space.
#pragma once

#include <string>
#include <string_view>

namespace quivo::platform {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text; every ill-formed sequence becomes U+FFFD (one per maximal ill-formed
// subpart, as the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);

// UTF-16 code units (host order) as UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);

// True for the code points of the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` (valid UTF-8) without Unicode white space at either end.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace quivo::platform
