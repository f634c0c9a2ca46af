// How the web engine's helper processes and this process keep quiet and small while the program
// waits in the tray.
#pragma once

#include <webkit2/webkit2.h>

#include "framework/gobject_ptr.hpp"

namespace quivo::fw::detail {

// Keeps the web engine from waking this process while it waits. Changes the environment: call it
// before other threads run, before GTK starts.
void quiet_web_processes();
// Takes back what quiet_web_processes put into the environment, once the web context exists.
void web_processes_started();

// A web context over `data` with the smallest caches.
GObjectPtr<WebKitWebContext> new_web_context(WebKitWebsiteDataManager* data);

// Hands this process's free heap pages back to the system a moment after a window was hidden,
// once whatever the hide set off has run. Calls before then make one trim.
void trim_memory_soon();

}  // namespace quivo::fw::detail
