#include "framework/web_process.hpp"

#include <malloc.h>

namespace quivo::fw::detail {

namespace {

// After a hide the page and the engine free what the shown box used within about a second.
constexpr guint kTrimDelaySeconds = 2;

constexpr const char* kMonitorSwitch = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";
bool switch_is_ours = false;

}  // namespace

void quiet_web_processes() {
  // The engine's system-wide memory monitor wakes this process every few seconds for ever and
  // reads /proc/meminfo one byte per read() each time: most of what the program costs while it
  // waits. Without it the web processes neither poll nor react to memory pressure of the system;
  // their heaps still return free pages on their own, and the box's page is small. WebKit reads
  // the variable once, when the first web context is made; a value set by the user wins.
  if (g_getenv(kMonitorSwitch)) return;
  g_setenv(kMonitorSwitch, "1", TRUE);
  switch_is_ours = true;
}

void web_processes_started() {
  if (switch_is_ours) g_unsetenv(kMonitorSwitch);
  switch_is_ours = false;
}

GObjectPtr<WebKitWebContext> new_web_context(WebKitWebsiteDataManager* data) {
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data));
  // Local pages only: no page or resource cache worth keeping.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

void trim_memory_soon() {
  static guint pending = 0;
  if (pending != 0) return;
  pending = g_timeout_add_seconds(
      kTrimDelaySeconds,
      [](gpointer) -> gboolean {
        pending = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace quivo::fw::detail
