#include "core/system_services.hpp"

#include "platform/system_services.hpp"

namespace quivo {

void use_system_services(AppHandle& app, const SystemServiceOptions& options) {
  auto services = platform::make_system_services({options.program, options.opener});
  if (!app.environment) app.environment = std::move(services.environment);
  if (!app.registry) app.registry = std::move(services.registry);
  if (!app.shortcut_reader) app.shortcut_reader = std::move(services.shortcut_reader);
  if (!app.desktop_entries) app.desktop_entries = std::move(services.desktop_entries);
  if (!app.launcher) app.launcher = std::move(services.launcher);
  if (!app.url_opener) app.url_opener = std::move(services.url_opener);
  if (!app.autostart) app.autostart = std::move(services.autostart);
}

}  // namespace quivo
