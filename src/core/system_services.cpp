#include "core/system_services.hpp"

#include "platform/app_dirs.hpp"
#include "platform/linux/autostart.hpp"
#include "platform/linux/desktop_entries.hpp"
#include "platform/linux/environment.hpp"
#include "platform/linux/process.hpp"
#include "platform/linux/shortcut_file.hpp"
#include "platform/program_path.hpp"
#include "platform/registry.hpp"

namespace quivo {

void use_system_services(AppHandle& app, const SystemServiceOptions& options) {
  if (!app.environment) app.environment = std::make_shared<platform::SystemEnvironment>();
  if (!app.registry) app.registry = std::make_shared<platform::NoRegistry>();
  if (!app.shortcut_reader) app.shortcut_reader = std::make_shared<platform::LnkShortcutReader>();
  if (!app.desktop_entries) app.desktop_entries = std::make_shared<platform::GioDesktopEntries>();
  if (!app.launcher) app.launcher = std::make_shared<platform::SpawnLauncher>(options.opener);
  if (!app.url_opener) app.url_opener = std::make_shared<platform::OpenerUrlOpener>(options.opener);
  if (!app.autostart) {
    if (const auto config_home = platform::user_config_dir()) {
      const auto program =
          options.program.empty() ? platform::desktop_program_path() : options.program;
      app.autostart = std::make_shared<platform::XdgAutostart>(
          *config_home / "autostart" / platform::kAutostartEntryName, program.string());
    }
  }
}

}  // namespace quivo
