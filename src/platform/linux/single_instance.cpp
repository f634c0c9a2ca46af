#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace quivo::platform {
namespace {

std::string system_error(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

bool usable_dir(const std::optional<std::string>& value) {
  if (!value || value->empty() || value->front() != '/') return false;
  struct stat info {};
  return ::stat(value->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::filesystem::path single_instance_lock_path(const EnvLookup& env) {
  if (auto runtime = env("XDG_RUNTIME_DIR"); usable_dir(runtime)) {
    return std::filesystem::path(*runtime) / kSingleInstanceName;
  }
  auto temp = env("TMPDIR");
  const std::filesystem::path dir = usable_dir(temp) ? std::filesystem::path(*temp) : "/tmp";
  return dir / (std::string(kSingleInstanceName) + "-" + std::to_string(::getuid()));
}

InstanceLock InstanceLock::acquire(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {Outcome::Unavailable, -1, system_error("cannot open", path, errno)};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return {Outcome::Unavailable, -1, system_error("cannot inspect", path, error)};
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return {Outcome::Unavailable, -1, path.string() + " is not a file of this user"};
  }
  int result = 0;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return {Outcome::HeldElsewhere, -1, {}};
    return {Outcome::Unavailable, -1, system_error("cannot lock", path, error)};
  }
  return {Outcome::Acquired, fd, {}};
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : outcome_(other.outcome_),
      handle_(std::exchange(other.handle_, -1)),
      error_(std::move(other.error_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    outcome_ = other.outcome_;
    handle_ = std::exchange(other.handle_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace quivo::platform
