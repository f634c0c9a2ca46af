// The application context in the form the framework takes: product data, the declared windows,
// the page files served under the security policy, the permission check and the window icon.
#pragma once

#include <memory>

#include "app/context.hpp"
#include "framework/app.hpp"

namespace quivo::shell {

fw::WindowDefinition framework_window(const app::WindowDefinition& definition);

fw::Image framework_image(const app::RgbaImage& image);

// The framework's context; it keeps `context` alive for the whole run (the asset source and the
// permission check read it).
fw::Context framework_context(std::shared_ptr<const app::AppContext> context);

}  // namespace quivo::shell
