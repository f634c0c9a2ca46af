// Console control events on Windows: the console handler, called by the system on a thread of
// its own for every event whatever its type, only releases a semaphore and counts the event as
// handled; a thread of the program waits on the semaphore.
#include "platform/console_signals.hpp"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/win32/wide.hpp"

namespace quivo::platform {
namespace {

constexpr LONG kMaximumCount = 255;

HANDLE g_semaphore = nullptr;
std::atomic<bool> g_installed{false};
std::mutex g_install_mutex;

BOOL WINAPI on_console_event(DWORD /*type*/) {
  // Beyond the maximum count the release fails and that event is lost; nothing can be done here.
  ::ReleaseSemaphore(g_semaphore, 1, nullptr);
  return TRUE;
}

std::string system_error(const char* what, DWORD error) {
  return std::string(what) + ": " + win32::error_text(error);
}

}  // namespace

Result<void> install_console_signal_handlers() {
  std::lock_guard lock(g_install_mutex);
  if (g_installed.load()) return Error{"console signal handling is installed already"};
  HANDLE semaphore = ::CreateSemaphoreW(nullptr, 0, kMaximumCount, nullptr);
  if (semaphore == nullptr)
    return Error{system_error("cannot create the semaphore", ::GetLastError())};
  g_semaphore = semaphore;
  if (!::SetConsoleCtrlHandler(on_console_event, TRUE)) {
    const DWORD error = ::GetLastError();
    g_semaphore = nullptr;
    ::CloseHandle(semaphore);
    return Error{system_error("cannot install the console handler", error)};
  }
  g_installed.store(true);
  return {};
}

Result<void> wait_console_signal() {
  if (!g_installed.load()) return Error{"console signal handling is not installed"};
  const DWORD result = ::WaitForSingleObject(g_semaphore, INFINITE);
  if (result == WAIT_OBJECT_0) return {};
  if (result == WAIT_FAILED)
    return Error{system_error("WaitForSingleObject failed", ::GetLastError())};
  char text[64];
  std::snprintf(text, sizeof text, "WaitForSingleObject returned 0x%lx",
                static_cast<unsigned long>(result));
  return Error{text};
}

}  // namespace quivo::platform
