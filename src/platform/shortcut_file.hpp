// Reading the target of a shell link (.lnk) file.
#pragma once

#include <optional>
#include <string>

namespace quivo::platform {

class ShortcutReader {
 public:
  virtual ~ShortcutReader() = default;
  // The path that the shell link file at `path` points to, as text, or nullopt when the file
  // cannot be read as a shell link or names no path.
  virtual std::optional<std::string> target(const std::string& path) const = 0;
};

}  // namespace quivo::platform
