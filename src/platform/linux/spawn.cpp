/*
 * Starts children through posix_spawn and collects them afterwards. spawn_process turns the
 * options into file actions and attributes, whose wrappers free them when the call ends, and
 * reports the pid or an error number. The caller then owes the child a waitpid: wait_child polls
 * for a bounded time and hands a child that outlasts it to reap_in_background, where a detached
 * thread blocks until it ends.
 */
#include "platform/linux/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace quivo::platform::linux_impl {
namespace {

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class Attributes {
 public:
  Attributes() { posix_spawnattr_init(&attr_); }
  ~Attributes() { posix_spawnattr_destroy(&attr_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

}  // namespace

SpawnResult spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // posix_spawn finds the end of the arguments by this null. The pointers borrow from argv, which
  // must hold at least the program, since args[0] is what gets run.
  args.push_back(nullptr);

  FileActions actions;
  if (options.quiet) {
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  }
  // File actions run in order in the child, so 0 to 2 are already settled when everything from 3
  // up is closed.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  Attributes attr;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // A signal the launcher ignores would stay ignored across exec, so these go back to their
  // default action.
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2}) {
    sigaddset(&defaults, s);
  }
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setsigmask(attr.get(), &none);
  posix_spawnattr_setsigdefault(attr.get(), &defaults);
  posix_spawnattr_setflags(attr.get(), flags);

  SpawnResult result;
  const int rc =
      options.search_path
          ? posix_spawnp(&result.pid, args[0], actions.get(), attr.get(), args.data(), environ)
          : posix_spawn(&result.pid, args[0], actions.get(), attr.get(), args.data(), environ);
  // posix_spawn returns the error number itself and does not report through errno.
  if (rc != 0) {
    result.pid = -1;
    result.error = rc;
  }
  return result;
}

std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return 0;  // already collected elsewhere: nothing to report
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    // Sleeps of 1, 2, 4, 8, 16 and then 20 ms: a quick child is noticed early, a slow one costs
    // few wake-ups.
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  reap_in_background(pid);
  return std::nullopt;
}

void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until the launcher ends, which is harmless.
  }
}

std::string error_text(int error) {
  return std::generic_category().message(error);
}

}  // namespace quivo::platform::linux_impl
