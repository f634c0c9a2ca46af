// posix_spawn with the settings every child of the launcher gets: default signal handling, an
// empty signal mask, no inherited descriptors beyond standard input, output and error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quivo::platform::linux_impl {

struct SpawnOptions {
  bool search_path = false;  // look the program up on PATH
  bool quiet = false;        // standard input, output and error on /dev/null
  bool new_session = false;  // detach from the launcher's session and process group
};

struct SpawnResult {
  pid_t pid = -1;
  int error = 0;  // errno value when the process could not be created
};

SpawnResult spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options);

// Waits up to `limit` for the child to end. Returns its wait status, or nullopt when it still
// runs; such a child is then reaped in the background.
std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds limit);

// Collects the child's exit status in the background so that it leaves no zombie.
void reap_in_background(pid_t pid);

// The system's description of an errno value.
std::string error_text(int error);

}  // namespace quivo::platform::linux_impl
