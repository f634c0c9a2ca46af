// Showing and hiding the launcher box: the toggle itself and the three handlers that lead to it
// (the toggle shortcut, the tray icon, close requests).
#pragma once

#include "framework/app.hpp"

namespace quivo::shell {

// Hides the box when it is visible; otherwise (also when its visibility cannot be told) shows it,
// brings it to the front with the keyboard focus and centres it. Either way the page hears
// "toggle-box" with the new visibility. Does nothing when there is no box; never fails or logs.
void toggle_box(const fw::App& app);

// The toggle shortcut's handler: a press toggles, a release does nothing.
void on_toggle_box_shortcut(const fw::App& app, const fw::Hotkey& hotkey,
                            const fw::ShortcutEvent& event);

// The tray icon's handler: the release of the left button toggles; nothing else does.
void on_tray_icon_event(const fw::App& app, const fw::TrayIconEvent& event);

// The application-wide window-event handler: a close request of the box is refused and the box
// hidden instead; every other window closes normally.
void on_window_event(const fw::Window& window, fw::WindowEvent& event);

}  // namespace quivo::shell
