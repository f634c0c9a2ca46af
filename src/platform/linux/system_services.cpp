/*
 * Builds the set of Linux services the program runs with; the launcher and the URL opener are
 * given the same opener setting.
 */
#include "platform/system_services.hpp"

#include "platform/app_dirs.hpp"
#include "platform/linux/autostart.hpp"
#include "platform/linux/desktop_entries.hpp"
#include "platform/linux/environment.hpp"
#include "platform/linux/process.hpp"
#include "platform/linux/shortcut_file.hpp"
#include "platform/program_path.hpp"

namespace quivo::platform {

SystemServices make_system_services(const SystemServiceSettings& settings) {
  SystemServices services;
  services.environment = std::make_shared<SystemEnvironment>();
  services.shortcut_reader = std::make_shared<LnkShortcutReader>();
  services.desktop_entries = std::make_shared<GioDesktopEntries>();
  services.launcher = std::make_shared<SpawnLauncher>(settings.opener);
  services.url_opener = std::make_shared<OpenerUrlOpener>(settings.opener);
  // Without a configuration folder there is no place for the autostart entry, so that service
  // keeps the value SystemServices gives it. A program named in the settings wins over the one
  // desktop_program_path finds.
  if (const auto config_home = user_config_dir()) {
    const auto program = settings.program.empty() ? desktop_program_path() : settings.program;
    services.autostart = std::make_shared<XdgAutostart>(
        *config_home / "autostart" / kAutostartEntryName, program.string());
  }
  return services;
}

}  // namespace quivo::platform
