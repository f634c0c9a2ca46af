/*
 * Lets another start of the program wake the running one over a Unix socket beside the lock file.
 * The running side calls listen, which replaces a leftover socket, and then loops in wait; the
 * other side calls send_wakeup, which connects and sends one byte. Both ends check the peer's user
 * id before the byte counts. The listener remembers the device and inode of its socket, so that
 * its destructor removes that socket and no other.
 */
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
#include "platform/linux/private_folder.hpp"

namespace quivo::platform {
namespace {

constexpr char kToggle = 'T';
// How long the listener waits for the message of a peer that has connected.
constexpr int kPeerWaitMs = 1000;
// Connections queued before the running instance gets round to them (it listens from its first
// moments on, but answers only once its window is up).
constexpr int kQueueLength = 16;

using linux_impl::Fd;

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 bytes pass and 108 are
  // refused.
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

Error failure(const std::filesystem::path& path, const std::string& why) {
  return Error{"cannot listen for wake-ups at " + path.string() + ": " + why};
}

}  // namespace

std::filesystem::path wakeup_socket_path(const std::filesystem::path& lock_path) {
  return std::filesystem::path(lock_path.native() + std::string(kWakeupSuffix));
}

Result<WakeupListener> WakeupListener::listen(const std::filesystem::path& path) {
  const auto address = socket_address(path);
  if (!address) {
    return failure(path, "the path is " + std::to_string(path.native().size()) +
                             " bytes long, over the system's limit of " +
                             std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " for a socket");
  }
  const std::filesystem::path folder = path.parent_path();
  const std::string name = path.filename().string();
  auto dir = linux_impl::open_private_folder(folder, false);
  if (!dir) return failure(path, folder.string() + " " + dir.error());
  if (const auto own = linux_impl::missing_or_own(dir->get(), name.c_str(), S_IFSOCK); !own) {
    return failure(path, "what is there " + own.error());
  }
  // A socket of this user is left over from an instance that ended.
  if (::unlinkat(dir->get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    return failure(path, std::string("the old socket stays: ") + std::strerror(errno));
  }

  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return failure(path, std::strerror(errno));
  // bind creates the socket file and fails if the name exists, which is why the old one had to go
  // first.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return failure(path, std::strerror(errno));
  }
  struct stat made {};
  // Connecting needs write permission on the socket: this user's alone.
  if (::fchmodat(dir->get(), name.c_str(), S_IRUSR | S_IWUSR, 0) != 0 ||
      ::fstatat(dir->get(), name.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::listen(fd.get(), kQueueLength) != 0) {
    // unlinkat may change errno, so the cause of the failure is kept first.
    const int saved = errno;
    ::unlinkat(dir->get(), name.c_str(), 0);
    return failure(path, std::strerror(saved));
  }
  return WakeupListener(fd.release(), dir->release(), path, made.st_dev, made.st_ino);
}

// The moved-from object keeps -1 in both descriptors, so its destructor closes nothing and leaves
// the socket file in place.
WakeupListener::WakeupListener(WakeupListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dir_fd_(std::exchange(other.dir_fd_, -1)),
      path_(std::move(other.path_)),
      device_(other.device_),
      inode_(other.inode_) {}

WakeupListener::~WakeupListener() {
  if (fd_ >= 0) ::close(fd_);
  // Works through dir_fd_, so it comes before that descriptor is closed.
  remove_socket();
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

void WakeupListener::remove_socket() const {
  if (dir_fd_ < 0) return;
  const std::string name = path_.filename().string();
  struct stat info {};
  // Another instance may have put its own socket at this name since; a match of device and inode
  // shows it is still this one.
  if (::fstatat(dir_fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(info.st_mode) &&
      info.st_dev == device_ && info.st_ino == inode_) {
    ::unlinkat(dir_fd_, name.c_str(), 0);
  }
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
    // One silent peer holds the loop for at most a second; after that it is dropped and the next
    // connection is taken.
    if (::poll(&ready, 1, kPeerWaitMs) != 1) continue;
    char message = 0;
    // A peer that closed without sending also makes poll return 1; read then gives 0 and the loop
    // goes on.
    if (::read(peer.get(), &message, 1) == 1 && message == kToggle) return true;
  }
}

WakeupSent send_wakeup(const std::filesystem::path& path) {
  const auto address = socket_address(path);
  if (!address) return WakeupSent::Unreachable;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? WakeupSent::NotListening : WakeupSent::Unreachable;
  }
  if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return WakeupSent::Unreachable;
  const Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return WakeupSent::Unreachable;
  // Non-blocking: a listener whose queue is full, or a leftover socket, is not waited for.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    // ECONNREFUSED is a socket file nobody listens on, ENOENT one removed since the lstat, EAGAIN
    // a full queue. A later try may succeed after these, so they are kept apart from the other
    // errors.
    const bool later = errno == ECONNREFUSED || errno == ENOENT || errno == EAGAIN;
    return later ? WakeupSent::NotListening : WakeupSent::Unreachable;
  }
  if (!peer_is_this_user(fd.get())) return WakeupSent::Unreachable;
  // MSG_NOSIGNAL turns a vanished listener into an error instead of SIGPIPE. Delivered means the
  // byte was queued, not that wait has read it.
  return ::send(fd.get(), &kToggle, 1, MSG_NOSIGNAL) == 1 ? WakeupSent::Delivered
                                                          : WakeupSent::NotListening;
}

}  // namespace quivo::platform
