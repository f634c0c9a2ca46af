// Where the framework meets the launcher core: the core's application handle made from the
// framework's, the command handler, and the framework services' operating-system backends made
// from the platform services.
#pragma once

#include <memory>

#include "core/app_handle.hpp"
#include "framework/app.hpp"
#include "platform/system_services.hpp"

namespace quivo::shell {

// The platform services of this system (start at logon, URL opener, launcher, registry,
// environment, shortcut files, desktop entries); run registers them as shared state, and every
// core handle carries them.
std::shared_ptr<platform::SystemServices> system_platform_services();

// The core's handle of the running application: the shared AppState, the per-user folders, the
// platform services and the hook through which save_shortcuts re-registers the toggle shortcut.
AppHandle core_handle(const fw::App& app);

// The command handler: hands every command of a page to the core's invoke_handler.
bool handle_command(const fw::App& app, const fw::PageCommand& call,
                    const fw::PageResponder& responder);

// Backends of the framework's start-at-logon and URL opener services over the platform ones.
std::shared_ptr<fw::AutostartBackend> autostart_backend(const platform::SystemServices& services);
std::shared_ptr<fw::UrlOpener> url_opener_backend(const platform::SystemServices& services);

}  // namespace quivo::shell
