// The Linux stand-ins for process creation, the start command and the URL opener.
#pragma once

#include <chrono>
#include <string>

#include "platform/process.hpp"

namespace quivo::platform {

// How long the opener program may take to hand a target over before the launcher stops waiting
// for it (some openers run the handler in the foreground and end only when it ends).
inline constexpr std::chrono::milliseconds kOpenerWait{2000};

// spawn: posix_spawn of the target in a session of its own. start: the opener program (by default
// `xdg-open`, looked up on PATH) with the target as its one argument, quiet, waited for up to the
// opener wait; a non-zero exit status or a signal within that time is a failure, an opener still
// running after it has handed the target over. A relative target that begins with "-" is passed
// to both as "./" followed by the target.
class SpawnLauncher final : public ProcessLauncher {
 public:
  explicit SpawnLauncher(std::string opener = "xdg-open",
                         std::chrono::milliseconds opener_wait = kOpenerWait);
  Result<void> spawn(const std::string& program) const override;
  Result<void> start(const std::string& target) const override;

 private:
  std::string opener_;
  std::chrono::milliseconds opener_wait_;
};

// The opener program with the URL as its one argument; only http, https, mailto and tel URLs.
// A non-zero exit status of the opener, or a signal, within the opener wait is a failure.
class OpenerUrlOpener final : public UrlOpener {
 public:
  explicit OpenerUrlOpener(std::string opener = "xdg-open",
                           std::chrono::milliseconds opener_wait = kOpenerWait);
  Result<void> open(const std::string& url) const override;

 private:
  std::string opener_;
  std::chrono::milliseconds opener_wait_;
};

}  // namespace quivo::platform
