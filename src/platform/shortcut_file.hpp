// Reading the target of a shell link (.lnk) file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quivo::platform {

class ShortcutReader {
 public:
  virtual ~ShortcutReader() = default;
  // The path that the shell link file at `path` points to, as text, or nullopt when the file
  // cannot be read as a shell link or names no path. A file that is not a regular file, or is
  // larger than kShortcutFileLimit, is not read.
  virtual std::optional<std::string> target(const std::string& path) const = 0;
};

// A shell link holds a few kilobytes; this bound leaves room for any that a program writes.
inline constexpr std::size_t kShortcutFileLimit = std::size_t{1} << 20;

// Whether every size that the shell link `bytes` declares for its parts (the item ID list, the
// link information, the strings and the extra data blocks) fits within `bytes`, and every offset
// and text inside the link information lies within it. Link readers allocate what such a size
// declares before they read (a file of a few hundred bytes could have them reserve gigabytes),
// and follow those offsets without always checking them.
bool shortcut_layout_fits(std::string_view bytes);

}  // namespace quivo::platform
