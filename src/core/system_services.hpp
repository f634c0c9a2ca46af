// The platform services of this system, put into an application handle.
#pragma once

#include "core/app_handle.hpp"
#include "platform/system_services.hpp"

namespace quivo {

// Puts `services` in place of the services `app` holds.
void use_services(AppHandle& app, const platform::SystemServices& services);

// use_services with this system's implementation of each service. Start at logon is the stand-in
// when the user's configuration folder is unknown.
void use_system_services(AppHandle& app, const platform::SystemServiceSettings& settings = {});

}  // namespace quivo
