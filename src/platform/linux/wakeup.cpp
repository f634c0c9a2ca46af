#include "platform/wakeup.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/linux/fd.hpp"

namespace quivo::platform {
namespace {

constexpr char kToggle = 'T';
// How long the listener waits for the message of a peer that has connected.
constexpr int kPeerWaitMs = 1000;

using linux_impl::Fd;

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.empty() || text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool peer_is_this_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == ::geteuid();
}

// A socket file owned by this user.
bool is_own_socket(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

std::string failure(const char* what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

std::filesystem::path wakeup_socket_path(const std::filesystem::path& lock_path) {
  return std::filesystem::path(lock_path.native() + ".wakeup");
}

std::optional<WakeupListener> WakeupListener::listen(const std::filesystem::path& path,
                                                     std::string* error) {
  const auto set_error = [&](std::string text) {
    if (error != nullptr) *error = std::move(text);
    return std::nullopt;
  };
  const auto address = socket_address(path);
  if (!address) return set_error("socket path too long: " + path.string());
  if (is_own_socket(path)) ::unlink(path.c_str());

  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return set_error(failure("cannot create a socket for", path, errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return set_error(failure("cannot listen at", path, errno));
  }
  // Connecting needs write permission on the socket: this user's alone.
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd.get(), 8) != 0) {
    const int saved = errno;
    ::unlink(path.c_str());
    return set_error(failure("cannot listen at", path, saved));
  }
  return WakeupListener(fd.release(), path);
}

WakeupListener::WakeupListener(WakeupListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

WakeupListener::~WakeupListener() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

bool WakeupListener::wait() const {
  for (;;) {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE ||
          errno == ENOBUFS || errno == ENOMEM) {
        continue;
      }
      return false;
    }
    const Fd peer(client);
    if (!peer_is_this_user(peer.get())) continue;
    pollfd ready{peer.get(), POLLIN, 0};
    if (::poll(&ready, 1, kPeerWaitMs) != 1) continue;
    char message = 0;
    if (::read(peer.get(), &message, 1) == 1 && message == kToggle) return true;
  }
}

bool send_wakeup(const std::filesystem::path& path) {
  const auto address = socket_address(path);
  if (!address || !is_own_socket(path)) return false;
  const Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return false;
  // Non-blocking: a listener whose queue is full, or a leftover socket, is not waited for.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return false;
  }
  if (!peer_is_this_user(fd.get())) return false;
  return ::send(fd.get(), &kToggle, 1, MSG_NOSIGNAL) == 1;
}

}  // namespace quivo::platform
