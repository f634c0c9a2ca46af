/*
 * Turns SIGINT, SIGTERM and SIGHUP into posts on one semaphore, so that an ordinary thread can
 * react to them outside a signal handler. Installing prepares the semaphore, then the handlers,
 * then the flag that waiting checks first; a wait before that fails at once. One post lets one
 * wait return, without telling which signal came.
 */
#include "platform/console_signals.hpp"

#include <semaphore.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace quivo::platform {
namespace {

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

sem_t g_semaphore;
std::atomic<bool> g_installed{false};
std::mutex g_install_mutex;

void on_signal(int /*signal*/) {
  // sem_post may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  // A post beyond the semaphore's maximum fails; that event is lost, as nothing can be done here.
  (void)sem_post(&g_semaphore);
  errno = saved;
}

std::string system_error(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

Result<void> install_console_signal_handlers() {
  std::lock_guard lock(g_install_mutex);
  if (g_installed.load()) return Error{"console signal handling is installed already"};
  // Must be ready before the first sigaction: the handler may run as soon as that returns.
  if (sem_init(&g_semaphore, 0, 0) != 0)
    return Error{system_error("cannot create the semaphore", errno)};

  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  std::array<struct sigaction, kSignals.size()> previous{};
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (sigaction(kSignals[i], &action, &previous[i]) != 0) {
      const int error = errno;
      // The handlers replaced so far are put back before the semaphore they post to is destroyed.
      for (std::size_t j = 0; j < i; ++j) sigaction(kSignals[j], &previous[j], nullptr);
      sem_destroy(&g_semaphore);
      return Error{system_error("cannot install the signal handlers", error)};
    }
  }
  g_installed.store(true);
  return {};
}

Result<void> wait_console_signal() {
  if (!g_installed.load()) return Error{"console signal handling is not installed"};
  while (sem_wait(&g_semaphore) != 0) {
    // EINTR means a handler cut the wait short without a post being taken, so the wait starts
    // again.
    if (errno != EINTR) return Error{system_error("sem_wait failed", errno)};
  }
  return {};
}

}  // namespace quivo::platform
