// The platform services of this system, put into an application handle.
#pragma once

#include "core/app_handle.hpp"
#include "platform/system_services.hpp"

namespace quivo {

// Fills every service that `app` does not have yet from `services`.
void use_services(AppHandle& app, const platform::SystemServices& services);

// use_services with this system's implementation of each service. Start at logon stays empty when
// the user's configuration folder is unknown.
void use_system_services(AppHandle& app, const platform::SystemServiceSettings& settings = {});

}  // namespace quivo
