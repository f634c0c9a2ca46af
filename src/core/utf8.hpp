// UTF-8 helpers.
#pragma once

#include <cstddef>
#include <string_view>

namespace quivo {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Decodes the code point at `pos` of well-formed UTF-8 and advances `pos` past it.
char32_t next_code_point(std::string_view text, std::size_t& pos);

}  // namespace quivo
