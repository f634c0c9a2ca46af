// The application handle: what a command body, a background index thread or set-up needs from the
// running application, without any desktop framework type. Cheap to copy; every thread that needs
// the application owns its own copy.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/system_services.hpp"

namespace quivo {

class AppState;

// The platform services are the handle's base: the one set of service pointers
// (platform::SystemServices), each behind a small interface with a Linux and a Windows
// implementation under src/platform/, so tests put fakes in their place. A service the running
// program has none of (or a test leaves out) is its stand-in, never null.
struct AppHandle : platform::SystemServices {
  // The one shared state of the process. Always set in a running application.
  std::shared_ptr<AppState> state;

  // The application's per-user configuration and data folders (already joined with the
  // application identifier); std::nullopt when they cannot be resolved.
  std::optional<std::filesystem::path> config_dir;
  std::optional<std::filesystem::path> data_dir;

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
// and a new AppState holding the default configuration. Services are the stand-ins.
AppHandle make_user_app_handle();

}  // namespace quivo
