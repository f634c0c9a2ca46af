#include "framework/web_process.hpp"

#include <malloc.h>

#include <array>

namespace quivo::fw::detail {

namespace {

// After a hide the page and the engine free what the shown box used within about a second.
constexpr guint kTrimDelaySeconds = 2;

struct Switch {
  const char* name;
  const char* value;
  bool ours;
};

// Read once each: by GTK when it starts, by WebKit when the first web context and the first
// web process are made, and by the web processes themselves when they start.
std::array<Switch, 4> switches{{
    // The engine's system-wide memory monitor wakes this process every few seconds for ever and
    // reads /proc/meminfo one byte per read() each time: most of what the program costs while it
    // waits. Without it the web processes neither poll nor react to memory pressure of the
    // system; their heaps still return free pages on their own, and the pages are small.
    {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", false},
    // Nothing here is drawn with OpenGL: the windows are drawn by GTK on the CPU, the pages by
    // the web processes on the CPU (see the web view's settings). Yet GTK asks the X server for
    // GLX when it opens the display, and WebKit asks EGL whether it can share GPU buffers with
    // the web processes and which render device they should use: each question loads the GL
    // driver, which with Mesa's software renderer brings LLVM and its relocations, about
    // 9 MiB of this process's own memory for as long as it runs. The web processes need an EGL
    // display of their own and load the driver anyway.
    {"GDK_GL", "disable", false},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1", false},
    // Named, so that WebKit does not ask EGL for it. The web processes use it only for GPU
    // buffers, which they never make here; without a device they draw as they would anyway.
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", false},
}};

}  // namespace

void quiet_web_processes() {
  // A value set by the user wins.
  for (Switch& each : switches) {
    if (g_getenv(each.name)) continue;
    g_setenv(each.name, each.value, TRUE);
    each.ours = true;
  }
}

void web_processes_started() {
  for (Switch& each : switches) {
    if (each.ours) g_unsetenv(each.name);
    each.ours = false;
  }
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
