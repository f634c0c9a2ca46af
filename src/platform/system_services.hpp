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

struct SystemServices {
  std::shared_ptr<Environment> environment;
  std::shared_ptr<Registry> registry;
  std::shared_ptr<ShortcutReader> shortcut_reader;
  std::shared_ptr<ProcessLauncher> launcher;
  std::shared_ptr<UrlOpener> url_opener;
  std::shared_ptr<AutostartService> autostart;  // null when the system's place for it is unknown
  std::shared_ptr<DesktopEntries> desktop_entries;  // null where the system has none
};

struct SystemServiceSettings {
  // The program that start at logon runs; empty: desktop_program_path().
  std::filesystem::path program;
  // Linux: the opener program of the start command and the URL opener, looked up on PATH when it
  // holds no slash. Windows ignores it (the command interpreter and the shell open targets).
  std::string opener = "xdg-open";
};

SystemServices make_system_services(const SystemServiceSettings& settings = {});

}  // namespace quivo::platform
