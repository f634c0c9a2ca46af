/*
 * Ends the program in order, from the tray menu or from a console signal: the hotkeys go first,
 * then the icon, then the loop is asked to exit. The loop's Exit event repeats the first two steps
 * and removes the wake-up socket, so an end that did not pass through end_program is cleaned up as
 * well. Console signals are waited for on a detached thread that holds its own copy of the app
 * handle.
 */
#include "shell/orderly_end.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/console_signals.hpp"
#include "shell/shortcuts.hpp"
#include "shell/single_instance.hpp"
#include "shell/tray.hpp"

namespace quivo::shell {
namespace {

void hide_tray(const fw::App& app) {
  if (const auto tray = main_tray(app)) (void)tray->set_visible(false);
}

// Guards g_installed for the whole installation, so two concurrent calls cannot both start a
// waiting thread.
std::mutex g_install_mutex;
bool g_installed = false;

}  // namespace

void end_program(const fw::App& app) {
  unregister_shortcuts(app);
  hide_tray(app);
  app.exit(0);
}

void on_run_event(const fw::App& app, const fw::RunEvent& event) {
  if (event.kind != fw::RunEventKind::Exit) return;
  unregister_shortcuts(app);
  hide_tray(app);
  stop_listening_for_wakeups();
}

Result<void> install_ctrl_c_handler(const fw::App& app) {
  std::lock_guard lock(g_install_mutex);
  if (g_installed) return Error{"Ctrl-C handling is installed already"};
  if (auto installed = platform::install_console_signal_handlers(); !installed) return installed;
  try {
    std::thread thread([app] {
      pthread_setname_np(pthread_self(), "ctrl-c");
      on_ctrl_c(app);
    });
    thread.detach();
  } catch (const std::system_error& e) {
    return Error{std::string("failed to spawn the ctrl-c thread: ") + e.what()};
  }
  // Set last: after a failed handler or thread start it is still false, and a later call may try
  // again.
  g_installed = true;
  return {};
}

void on_ctrl_c(const fw::App& app) {
  for (;;) {
    if (const auto waited = platform::wait_console_signal(); !waited) {
      std::fprintf(stderr, "Critical system error while waiting for Ctrl-C: %s\n",
                   waited.error().c_str());
      std::fflush(stderr);
      return;
    }
    try {
      end_program(app);
    } catch (const std::exception& e) {
      // The loop may be tearing down; the exit request itself never throws.
      std::fprintf(stderr, "Ending on a console signal failed: %s\n", e.what());
      // end_program may have thrown before it reached its own exit call, so the exit is requested
      // here.
      app.exit(0);
    }
  }
}

}  // namespace quivo::shell
