/*
 * Fills one SystemServices with the Windows implementations of the platform services, each held by
 * a shared pointer so that others can keep it beyond the struct.
 */
#include "platform/system_services.hpp"

#include "platform/path_text.hpp"
#include "platform/program_path.hpp"
#include "platform/win32/autostart.hpp"
#include "platform/win32/environment.hpp"
#include "platform/win32/process.hpp"
#include "platform/win32/registry.hpp"
#include "platform/win32/shortcut_file.hpp"

namespace quivo::platform {

SystemServices make_system_services(const SystemServiceSettings& settings) {
  SystemServices services;
  services.environment = std::make_shared<Win32Environment>();
  services.registry = std::make_shared<Win32Registry>();
  services.shortcut_reader = std::make_shared<ShellLinkReader>();
  services.launcher = std::make_shared<Win32Launcher>();
  services.url_opener = std::make_shared<ShellUrlOpener>();
  // Without a configured program, start at logon gets the quivo.exe beside the running executable,
  // even when that executable has another name.
  const auto program = settings.program.empty() ? desktop_program_path() : settings.program;
  services.autostart = std::make_shared<RegistryAutostart>(path_to_text(program));
  return services;
}

}  // namespace quivo::platform
