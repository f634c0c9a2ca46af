// What the framework puts into the process environment for the web engine, and takes back out.
#pragma once

namespace quivo::fw::detail {

// Keeps the web engine from waking this process while it waits, and GTK and the web engine from
// loading the GL driver into it. Changes the environment: call it before other threads run,
// before GTK starts. A value the user set is left as it is.
void quiet_web_processes();

// Takes back what quiet_web_processes put into the environment, once the web context exists, so
// that programs started from here do not inherit it.
void web_processes_started();

}  // namespace quivo::fw::detail
