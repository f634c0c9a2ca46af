// This system's implementation of every platform service that the core uses.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/autostart.hpp"
#include "platform/desktop_entries.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/shortcut_file.hpp"

namespace quivo::platform {

// The one set of platform services; the core's application handle carries it.
struct SystemServices {
  std::shared_ptr<Environment> environment;         // variables read by the index builder
  std::shared_ptr<Registry> registry;               // the uninstall entries (none on Linux)
  std::shared_ptr<ShortcutReader> shortcut_reader;  // targets of Start Menu shortcut files
  std::shared_ptr<ProcessLauncher> launcher;    // starts a process, and the system's start command
  std::shared_ptr<UrlOpener> url_opener;        // opens a URL with the system's default handler
  std::shared_ptr<AutostartService> autostart;  // null when the system's place for it is unknown
  std::shared_ptr<DesktopEntries> desktop_entries;  // null where the system has none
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
