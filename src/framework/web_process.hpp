// How the web engine's helper processes and this process keep quiet and small while the program
// waits in the tray.
#pragma once

#include <webkit2/webkit2.h>

#include "framework/gobject_ptr.hpp"
#include "framework/web_environment.hpp"

namespace quivo::fw::detail {

// A web context over `data` with the smallest caches.
GObjectPtr<WebKitWebContext> new_web_context(WebKitWebsiteDataManager* data);

// Hands this process's free heap pages back to the system a moment after a window was hidden,
// once whatever the hide set off has run. Calls before then make one trim.
void trim_memory_soon();

}  // namespace quivo::fw::detail
