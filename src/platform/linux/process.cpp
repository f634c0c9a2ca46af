#include "platform/linux/process.hpp"

#include <sys/wait.h>

#include <utility>

#include "platform/linux/spawn.hpp"

namespace quivo::platform {

using linux_impl::error_text;
using linux_impl::spawn_process;
using linux_impl::SpawnOptions;

SpawnLauncher::SpawnLauncher(std::string opener, std::chrono::milliseconds opener_wait)
    : opener_(std::move(opener)), opener_wait_(opener_wait) {}

Status SpawnLauncher::spawn(const std::string& program) const {
  if (program.empty()) return Status::failure(error_text(ENOENT));
  const auto child = spawn_process({program}, SpawnOptions{.new_session = true});
  if (child.error != 0) return Status::failure(error_text(child.error));
  linux_impl::reap_in_background(child.pid);
  return Status::success();
}

Status SpawnLauncher::start(const std::string& target) const {
  // The opener reads an argument that begins with "-" as an option. Such a target can only be a
  // relative path (absolute paths begin with "/", addresses with their scheme): hand it over in a
  // form that names the same file and cannot be taken for an option.
  const std::string argument = target.starts_with('-') ? "./" + target : target;
  const auto child =
      spawn_process({opener_, argument}, SpawnOptions{.search_path = true, .quiet = true});
  if (child.error != 0) return Status::failure(opener_ + ": " + error_text(child.error));
  (void)linux_impl::wait_child(child.pid, opener_wait_);
  return Status::success();
}

OpenerUrlOpener::OpenerUrlOpener(std::string opener, std::chrono::milliseconds opener_wait)
    : opener_(std::move(opener)), opener_wait_(opener_wait) {}

Status OpenerUrlOpener::open(const std::string& url) const {
  if (!is_openable_url(url)) return Status::failure("unsupported URL: " + url);
  const auto child =
      spawn_process({opener_, url}, SpawnOptions{.search_path = true, .quiet = true});
  if (child.error != 0) return Status::failure(opener_ + ": " + error_text(child.error));
  const auto status = linux_impl::wait_child(child.pid, opener_wait_);
  if (!status) return Status::success();  // still handing over: the handler runs in the foreground
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return Status::success();
  if (WIFEXITED(*status)) {
    return Status::failure(opener_ + " failed to open " + url + " (exit status " +
                           std::to_string(WEXITSTATUS(*status)) + ")");
  }
  return Status::failure(opener_ + " failed to open " + url);
}

}  // namespace quivo::platform
