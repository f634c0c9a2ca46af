// How the program ends: "退出" in the tray menu and the console signals (SIGINT, SIGTERM, SIGHUP)
// run the same three steps; the final exit event releases what may still be held. Every orderly
// end has exit code 0.
#pragma once

#include "framework/app.hpp"

namespace quivo::shell {

// The three end steps: release every hotkey, hide the tray icon, ask the loop to end with code 0.
// Usable from any thread.
void end_program(const fw::App& app);

// The run-event callback: on the final exit event, release the hotkeys and hide the tray icon
// once more, and remove the wake-up socket. Never refuses an exit.
void on_run_event(const fw::App& app, const fw::RunEvent& event);

// Installs the console signal handlers and starts ctrl_c_thread, which runs the end steps for
// each signal. An error when handling is installed already or cannot be installed.
Result<void> install_ctrl_c_handler(const fw::App& app);

// The body of ctrl_c_thread: waits for console signals for ever. A failed wait ends the thread
// with "Critical system error while waiting for Ctrl-C" on standard error.
void on_ctrl_c(const fw::App& app);

}  // namespace quivo::shell
