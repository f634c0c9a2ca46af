/*
 * Builds a handle from a fresh state and the user's folders, leaving both callbacks empty.
 */
#include "core/app_handle.hpp"

#include "core/config.hpp"
#include "platform/app_dirs.hpp"

namespace quivo {

AppHandle make_user_app_handle() {
  AppHandle app;
  app.state = std::make_shared<AppState>();
  app.config_dir = platform::app_config_dir();
  app.data_dir = platform::app_data_dir();
  return app;
}

}  // namespace quivo
