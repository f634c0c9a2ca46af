// The second start's wake-up of the running instance on Windows.
#pragma once

namespace quivo::platform {

// The window class that a second start looks for, and the message it sends there.
inline constexpr const wchar_t* kBoxWindowClass = L"QuivoBoxWindow";
inline constexpr unsigned kWakeUpMessage = 0x0400 + 1;  // WM_USER+1

// FindWindowW(class QuivoBoxWindow, no title) and, when a window is found, SendMessageW(that
// window, WM_USER+1, 0, 0). Returns whether a window was found; the message's result is ignored.
bool wake_running_instance();

}  // namespace quivo::platform
