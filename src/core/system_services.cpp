#include "core/system_services.hpp"

namespace quivo {

void use_services(AppHandle& app, const platform::SystemServices& services) {
  if (!app.environment) app.environment = services.environment;
  if (!app.registry) app.registry = services.registry;
  if (!app.shortcut_reader) app.shortcut_reader = services.shortcut_reader;
  if (!app.desktop_entries) app.desktop_entries = services.desktop_entries;
  if (!app.launcher) app.launcher = services.launcher;
  if (!app.url_opener) app.url_opener = services.url_opener;
  if (!app.autostart) app.autostart = services.autostart;
}

void use_system_services(AppHandle& app, const platform::SystemServiceSettings& settings) {
  use_services(app, platform::make_system_services(settings));
}

}  // namespace quivo
