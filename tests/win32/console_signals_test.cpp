// Console control handling: installed once per process. Wine raises no console control events
// for a process without a console of its own, so the handler's release is not driven here.
#include "platform/console_signals.hpp"

#include <gtest/gtest.h>

namespace quivo::platform {
namespace {

TEST(ConsoleSignals, WaitingBeforeTheInstallationIsAnError) {
  EXPECT_EQ(wait_console_signal().error(), "console signal handling is not installed");
}

TEST(ConsoleSignals, InstalledOnceThenRefused) {
  EXPECT_TRUE(install_console_signal_handlers().ok());
  EXPECT_EQ(install_console_signal_handlers().error(),
            "console signal handling is installed already");
}

}  // namespace
}  // namespace quivo::platform
