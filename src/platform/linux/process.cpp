#include "platform/linux/process.hpp"

#include <string.h>
#include <sys/wait.h>

#include <utility>

#include "platform/linux/spawn.hpp"

namespace quivo::platform {

using linux_impl::error_text;
using linux_impl::spawn_process;
using linux_impl::SpawnOptions;

namespace {

// A program, or an opener, reads an argument that begins with "-" as options, and a shell script
// started by such a name is handed to its interpreter under that name. Such a target can only be
// a relative path (absolute paths begin with "/", addresses with their scheme): this form names
// the same file and cannot be taken for an option.
std::string as_path(const std::string& target) {
  return target.starts_with('-') ? "./" + target : target;
}

// Runs the opener with `argument` and waits for it up to `wait`. An opener still running then is
// taken to have handed the target over (some run the handler in the foreground and end only when
// it ends); one that ended with a non-zero status or by a signal failed to open `what`.
Result<void> run_opener(const std::string& opener, const std::string& argument,
                        const std::string& what, std::chrono::milliseconds wait) {
  const auto child =
      spawn_process({opener, argument}, SpawnOptions{.search_path = true, .quiet = true});
  if (child.error != 0) return Error{opener + ": " + error_text(child.error)};
  const auto status = linux_impl::wait_child(child.pid, wait);
  if (!status) return {};
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return {};
  std::string failure = opener + " failed to open " + what;
  if (WIFEXITED(*status)) {
    failure += " (exit status " + std::to_string(WEXITSTATUS(*status)) + ")";
  } else if (WIFSIGNALED(*status)) {
    const char* name = ::sigdescr_np(WTERMSIG(*status));
    failure += " (ended by signal " + std::to_string(WTERMSIG(*status)) +
               (name != nullptr ? std::string(": ") + name : std::string()) + ")";
  }
  return Error{std::move(failure)};
}

}  // namespace

SpawnLauncher::SpawnLauncher(std::string opener, std::chrono::milliseconds opener_wait)
    : opener_(std::move(opener)), opener_wait_(opener_wait) {}

Result<void> SpawnLauncher::spawn(const std::string& program) const {
  if (program.empty()) return Error{error_text(ENOENT)};
  const auto child = spawn_process({as_path(program)}, SpawnOptions{.new_session = true});
  if (child.error != 0) return Error{error_text(child.error)};
  linux_impl::reap_in_background(child.pid);
  return {};
}

Result<void> SpawnLauncher::start(const std::string& target) const {
  return run_opener(opener_, as_path(target), target, opener_wait_);
}

OpenerUrlOpener::OpenerUrlOpener(std::string opener, std::chrono::milliseconds opener_wait)
    : opener_(std::move(opener)), opener_wait_(opener_wait) {}

Result<void> OpenerUrlOpener::open(const std::string& url) const {
  if (!is_openable_url(url)) return Error{"unsupported URL: " + url};
  return run_opener(opener_, url, url, opener_wait_);
}

}  // namespace quivo::platform
