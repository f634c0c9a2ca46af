// This system's implementation of every platform service that the core uses.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/autostart.hpp"
#include "platform/desktop_entries.hpp"
#include "platform/environment.hpp"
#include "platform/null_services.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/shortcut_file.hpp"

namespace quivo::platform {

// The one set of platform services; the core's application handle carries it. Every service is
// always there: one the system (or a test) does not have is its stand-in from null_services.hpp,
// which does nothing and answers "unavailable". Never set one to null.
struct SystemServices {
  // Variables read by the index builder.
  std::shared_ptr<Environment> environment = no_environment();
  // The uninstall entries (none on Linux).
  std::shared_ptr<Registry> registry = no_registry();
  // Targets of Start Menu shortcut files.
  std::shared_ptr<ShortcutReader> shortcut_reader = no_shortcut_reader();
  // Starts a process, and the system's start command.
  std::shared_ptr<ProcessLauncher> launcher = no_launcher();
  // Opens a URL with the system's default handler.
  std::shared_ptr<UrlOpener> url_opener = no_url_opener();
  // Not available() when the system's place for the registration is unknown.
  std::shared_ptr<AutostartService> autostart = no_autostart();
  // Not available() where the system has none.
  std::shared_ptr<DesktopEntries> desktop_entries = no_desktop_entries();
};

struct SystemServiceSettings {
  // The program that start at logon runs; empty: desktop_program_path().
  std::filesystem::path program;
  // Linux: the opener program of the start command and the URL opener, looked up on PATH when it
  // holds no slash (so that tests can put a stand-in first on PATH). Windows ignores it (the
  // command interpreter and the shell open targets).
  std::string opener = "xdg-open";
};

SystemServices make_system_services(const SystemServiceSettings& settings = {});

}  // namespace quivo::platform
