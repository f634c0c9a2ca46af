#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/fd.hpp"
#include "platform/linux/private_folder.hpp"
#include "platform/wakeup.hpp"

namespace quivo::platform {
namespace {

using linux_impl::Fd;

// The temporary folders tried in turn, each with its own name first and then with a suffix: an
// unsafe folder at one name (another user's, say) moves the place to the next name, and every
// start walks the names in the same order, so they all stop at the same folder.
constexpr int kTemporaryNames = 10;

std::string system_error(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// "/run/user/1000/" and "/run/user/1000" alike.
std::filesystem::path normal_folder(const std::string& text) {
  std::filesystem::path folder = std::filesystem::path(text).lexically_normal();
  return folder.has_filename() ? folder : folder.parent_path();
}

// `folder` with every link on the way to it resolved, when only root and this user can change
// where that way leads.
Result<std::filesystem::path> resolve_safely(const std::filesystem::path& folder) {
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) {
    return Error{folder.string() + " cannot be resolved: " + std::strerror(errno)};
  }
  std::filesystem::path result(resolved);
  std::free(resolved);
  if (auto checked = linux_impl::check_unreplaceable(result); !checked) {
    return checked.failure();
  }
  return result;
}

class PlaceFinder {
 public:
  InstancePlace find(const EnvLookup& env) {
    if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
      // The runtime folder itself must be no link: only the folders above it are resolved.
      const std::filesystem::path folder = normal_folder(*runtime);
      if (!folder.is_absolute()) {
        refuse(folder, folder.string() + " is not an absolute path");
      } else if (const auto parent = resolve_safely(folder.parent_path())) {
        if (take(*parent / folder.filename(), false)) return std::move(place_);
      } else {
        refuse(folder, parent.error());
      }
    }
    std::vector<std::filesystem::path> temporary;
    if (auto temp = env("TMPDIR"); temp && !temp->empty()) {
      temporary.push_back(normal_folder(*temp));
    }
    if (temporary.empty() || temporary.front() != "/tmp") temporary.emplace_back("/tmp");
    const std::string own_name = "quivo-" + std::to_string(::geteuid());
    for (const auto& base : temporary) {
      if (!base.is_absolute()) {
        refuse(base, base.string() + " is not an absolute path");
        continue;
      }
      const auto resolved = resolve_safely(base);
      if (!resolved) {
        refuse(base, resolved.error());
        continue;
      }
      for (int n = 0; n < kTemporaryNames; ++n) {
        const std::string name = n == 0 ? own_name : own_name + "." + std::to_string(n);
        if (take(*resolved / name, true)) return std::move(place_);
      }
    }
    return std::move(place_);
  }

 private:
  // Takes `folder` as the place when it is safe; notes why not otherwise.
  bool take(const std::filesystem::path& folder, bool create) {
    const auto dir = linux_impl::open_private_folder(folder, create);
    if (!dir) return refuse(folder, folder.string() + " " + dir.error());
    const std::string lock_name(kSingleInstanceName);
    const std::pair<std::string, mode_t> entries[] = {
        {lock_name, S_IFREG}, {lock_name + std::string(kWakeupSuffix), S_IFSOCK}};
    for (const auto& [name, type] : entries) {
      if (const auto own = linux_impl::missing_or_own(dir->get(), name.c_str(), type); !own) {
        return refuse(folder, (folder / name).string() + " " + own.error());
      }
    }
    place_.lock = folder / lock_name;
    return true;
  }

  bool refuse(const std::filesystem::path& folder, std::string reason) {
    place_.refused.push_back({folder, std::move(reason)});
    return false;
  }

  InstancePlace place_;
};

}  // namespace

InstancePlace find_instance_place(const EnvLookup& env) {
  return PlaceFinder().find(env);
}

struct InstanceLock::Held {
  Fd fd;
};

InstanceLock InstanceLock::acquire(const std::filesystem::path& path) {
  if (path.empty()) return {Outcome::Unavailable, nullptr, "no safe folder for the instance lock"};
  const std::filesystem::path folder = path.parent_path();
  const std::string name = path.filename().string();
  const auto dir = linux_impl::open_private_folder(folder, false);
  if (!dir)
    return {Outcome::Unavailable, nullptr,
            "cannot lock " + path.string() + ": " + folder.string() + " " + dir.error()};
  // Looked at before it is opened: what is not this user's file is left alone.
  if (const auto own = linux_impl::missing_or_own(dir->get(), name.c_str(), S_IFREG); !own) {
    return {Outcome::Unavailable, nullptr,
            path.string() + " is not a file of this user: it " + own.error()};
  }
  Fd fd(::openat(dir->get(), name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                 S_IRUSR | S_IWUSR));
  if (fd.get() < 0)
    return {Outcome::Unavailable, nullptr, system_error("cannot open", path, errno)};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return {Outcome::Unavailable, nullptr, system_error("cannot inspect", path, errno)};
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return {Outcome::Unavailable, nullptr, path.string() + " is not a file of this user"};
  }
  int result = 0;
  do {
    result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return {Outcome::HeldElsewhere, nullptr, {}};
    return {Outcome::Unavailable, nullptr, system_error("cannot lock", path, error)};
  }
  return {Outcome::Acquired, std::make_unique<Held>(Held{std::move(fd)}), {}};
}

InstanceLock::InstanceLock(Outcome outcome, std::unique_ptr<Held> held, std::string error)
    : outcome_(outcome), held_(std::move(held)), error_(std::move(error)) {}
InstanceLock::InstanceLock(InstanceLock&& other) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept = default;
InstanceLock::~InstanceLock() = default;

}  // namespace quivo::platform
