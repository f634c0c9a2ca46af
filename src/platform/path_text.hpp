// Paths as the program's texts. Texts are UTF-8 everywhere inside the program; a path's native
// form is bytes on Linux and UTF-16 on Windows, and these two functions are the only crossing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quivo::platform {

// The path that `text` names. Linux: the bytes unchanged. Windows: UTF-8 to UTF-16, where the
// encoded form of an unpaired surrogate (as path_to_text writes it) turns back into that unit and
// any other ill-formed byte becomes U+FFFD.
std::filesystem::path path_from_text(std::string_view text);

// The path as text. Linux: the bytes unchanged (not always valid UTF-8). Windows: UTF-16 to
// UTF-8, an unpaired surrogate written in its three-byte form, which is not valid UTF-8, so that
// is_valid_utf8 rejects such a name and utf8_lossy shows it as U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

}  // namespace quivo::platform
