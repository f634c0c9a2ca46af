// The platform services of this system, put into an application handle.
#pragma once

#include <filesystem>
#include <string>

#include "core/app_handle.hpp"

namespace quivo {

struct SystemServiceOptions {
  // The program that start at logon runs; empty: platform::desktop_program_path().
  std::filesystem::path program;
  // Linux: the opener program of the start command and the URL opener; looked up on PATH when it
  // holds no slash, so that tests can put a stand-in first on PATH.
  std::string opener = "xdg-open";
};

// Fills every service that `app` does not have yet with this system's implementation. Start at
// logon stays empty when the user's configuration folder is unknown.
void use_system_services(AppHandle& app, const SystemServiceOptions& options = {});

}  // namespace quivo
