// Desktop entries (`*.desktop` files): the programs of the desktop's application menu as the index
// reads them, and starting such an entry the way the desktop starts it. A system without desktop
// entries has the stand-in no_desktop_entries, which is not available().
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace quivo::platform {

class Environment;

// One visible application entry.
struct DesktopEntry {
  std::string path;                   // the entry file's full path
  std::string name;                   // Name for the user's locale
  std::vector<std::string> keywords;  // GenericName, then Keywords; translated values first

  friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

class DesktopEntries {
 public:
  virtual ~DesktopEntries() = default;

  // False for the stand-in of a system without desktop entries: there a `.desktop` file is a file
  // like any other.
  virtual bool available() const { return true; }

  // The application menu: the visible applications of the user's applications folder
  // ($XDG_DATA_HOME/applications) and of each $XDG_DATA_DIRS folder's, read from `env`. An entry
  // of an earlier folder hides every later entry with the same desktop-file id, also when it is
  // itself hidden or unreadable. Folders in that order; within one, entries by desktop-file id.
  virtual std::vector<DesktopEntry> menu_entries(const Environment& env) const = 0;

  // The entry at `path` read alone: nullopt unless it is a readable, visible application entry
  // (Type=Application; not Hidden or NoDisplay; shown in $XDG_CURRENT_DESKTOP; TryExec found).
  virtual std::optional<DesktopEntry> read(const std::string& path,
                                           const Environment& env) const = 0;

  // Starts the application of the entry at `path` as the desktop does (its Exec line with the
  // field codes filled in, in a terminal when it asks for one, in its working folder); does not
  // wait for it. Fails with a text that says why when the entry cannot be started.
  virtual Result<void> launch(const std::string& path) const = 0;
};

}  // namespace quivo::platform
