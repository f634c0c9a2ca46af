// One instance per log-on session: the named mutex, seen from a second process, and the wake-up
// message a second start sends to a window of the box class.
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <future>

#include "platform/path_text.hpp"
#include "platform/win32/single_instance.hpp"
#include "win32_support.hpp"

namespace quivo::platform {
namespace {

DWORD probe(const std::vector<std::wstring>& arguments) {
  return win32_test::run(win32_test::host_path(QUIVO_PROBE_PATH), arguments).exit_code;
}

TEST(InstanceLock, TheMutexNameIsFixed) {
  const InstancePlace place = find_instance_place();
  EXPECT_EQ(path_to_text(place.lock), "Quivo_SingleInstance");
  EXPECT_TRUE(place.refused.empty());
}

TEST(InstanceLock, ASecondProcessSeesTheMutexUntilItIsReleased) {
  const std::wstring name =
      L"Quivo_SingleInstance_Test_" + std::to_wstring(::GetCurrentProcessId());
  {
    const InstanceLock lock = InstanceLock::acquire(name);
    ASSERT_EQ(lock.outcome(), InstanceLock::Outcome::Acquired) << lock.error();
    EXPECT_EQ(probe({L"mutex", name}), 1u);  // held elsewhere
    // Within the same process a second creation finds it as well.
    EXPECT_EQ(InstanceLock::acquire(name).outcome(), InstanceLock::Outcome::HeldElsewhere);
  }
  EXPECT_EQ(probe({L"mutex", name}), 0u);  // released with its last handle
}

TEST(InstanceLock, ANameTheSystemRefusesLeavesTheStartUnprotected) {
  // A backslash names a namespace, and there is no namespace of this name.
  const InstanceLock lock = InstanceLock::acquire(L"NoSuchNamespace\\Quivo_SingleInstance");
  EXPECT_EQ(lock.outcome(), InstanceLock::Outcome::Unavailable);
  EXPECT_FALSE(lock.error().empty());
}

struct WakeWindow {
  static inline int wake_ups = 0;
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == kWakeUpMessage && w == 0 && l == 0) ++wake_ups;
    return ::DefWindowProcW(window, message, w, l);
  }
};

TEST(WakeUp, ReachesAWindowOfTheBoxClassOnly) {
  EXPECT_EQ(probe({L"wake"}), 1u);  // no such window: nothing to wake

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = WakeWindow::procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kBoxWindowClass;
  ASSERT_NE(::RegisterClassW(&window_class), 0);
  HWND window = ::CreateWindowExW(0, kBoxWindowClass, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr, window_class.hInstance, nullptr);
  ASSERT_NE(window, nullptr);

  // SendMessageW waits until this thread has handled the message, so pump while the probe runs.
  auto result = std::async(std::launch::async, [] { return probe({L"wake"}); });
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
  EXPECT_EQ(result.get(), 0u);
  EXPECT_EQ(WakeWindow::wake_ups, 1);
  ::DestroyWindow(window);
}

}  // namespace
}  // namespace quivo::platform
