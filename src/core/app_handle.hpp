// The application handle: what a command body, a background index thread or set-up needs from the
// running application, without any desktop framework type. Cheap to copy; every thread that needs
// the application owns its own copy.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace quivo {

class AppState;

namespace platform {
// Platform services behind small interfaces; each is defined in its own header under src/platform/
// and has a Linux and a Windows implementation there. Tests put fakes in their place.
class AutostartService;  // start at logon: query, enable, disable
class UrlOpener;         // opens a URL with the system's default handler
class ProcessLauncher;   // starts a process, and the system's start command
class Registry;          // the uninstall entries (none on Linux)
class Environment;       // environment variables read by the index builder
class ShortcutReader;    // the targets of Start Menu shortcut (.lnk) files
class DesktopEntries;    // the desktop's application menu and starting its entries (Linux)
}  // namespace platform

struct AppHandle {
  // The one shared state of the process. Always set in a running application.
  std::shared_ptr<AppState> state;

  // The application's per-user configuration and data folders (already joined with the
  // application identifier); std::nullopt when they cannot be resolved.
  std::optional<std::filesystem::path> config_dir;
  std::optional<std::filesystem::path> data_dir;

  // Platform services; null where the running program has none (quivo-invoke has no hotkey, a
  // test may leave out what it does not exercise).
  std::shared_ptr<platform::AutostartService> autostart;
  std::shared_ptr<platform::UrlOpener> url_opener;
  std::shared_ptr<platform::ProcessLauncher> launcher;
  std::shared_ptr<platform::Registry> registry;
  std::shared_ptr<platform::Environment> environment;
  std::shared_ptr<platform::ShortcutReader> shortcut_reader;
  std::shared_ptr<platform::DesktopEntries> desktop_entries;  // null where the system has none

  // Re-registers the toggle shortcut from the stored configuration. Filled by the desktop shell;
  // empty where no global-shortcut service exists. Returns false only when the stored text names
  // a hotkey the system refused (another program holds it); an empty text registers nothing and
  // counts as done. The caller must not hold the state lock.
  std::function<bool(const AppHandle&)> register_toggle_box;

  // Starts an index build in the background and returns. Called when a damaged index file was
  // kept aside and emptied, so that the index is built afresh. Filled by the program and
  // quivo-invoke (start_reindex_thread); empty: nothing is built until the next build.
  std::function<void(const AppHandle&)> rebuild_index;
};

// A handle for this user's real folders (the configuration and data folders of platform/app_dirs:
// XDG on Linux, the roaming application data on Windows, joined with the application identifier)
// and a new AppState holding the default configuration. Services stay null.
AppHandle make_user_app_handle();

}  // namespace quivo
