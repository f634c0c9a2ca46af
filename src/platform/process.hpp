// Starting programs and handing targets to the desktop's opener. Nothing here runs through a
// shell: every program gets its arguments as a vector.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quivo::platform {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts `program` (a path, no search) as a new process without arguments, in this process's
  // environment and working directory, and does not wait for it. The name is never read as
  // options.
  virtual Result<void> spawn(const std::string& program) const = 0;
  // The start command: hands `target` to the desktop's opener (a file, folder or program is
  // opened by its default handler) and waits, for a bounded time, until the opener has handed it
  // over. Fails when the opener cannot be run or reports, within that time, that it could not
  // open the target. The target is passed as it is: never read as options, never expanded.
  virtual Result<void> start(const std::string& target) const = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Opens `url` with the system's default handler for it.
  virtual Result<void> open(const std::string& url) const = 0;
};

// True when `url` begins with one of the schemes a URL may be opened with: http, https, mailto
// or tel (letter case of the scheme ignored).
bool is_openable_url(std::string_view url);

}  // namespace quivo::platform
