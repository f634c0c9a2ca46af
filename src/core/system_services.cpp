/*
 * Overwrites the services base part of an application handle and leaves the handle's other members
 * as they were.
 */
#include "core/system_services.hpp"

namespace quivo {

void use_services(AppHandle& app, const platform::SystemServices& services) {
  static_cast<platform::SystemServices&>(app) = services;
}

void use_system_services(AppHandle& app, const platform::SystemServiceSettings& settings) {
  use_services(app, platform::make_system_services(settings));
}

}  // namespace quivo
