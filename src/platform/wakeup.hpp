// The wake-up that a second start of the program sends to the running instance: one message over
// a local socket beside the instance lock. Only processes of the same user are heard, and a second
// start talks only to a socket of its own user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quivo::platform {

inline constexpr std::string_view kWakeupSuffix = ".wakeup";

// The socket beside the instance lock at `lock_path`: the same name with ".wakeup" added.
std::filesystem::path wakeup_socket_path(const std::filesystem::path& lock_path);

class WakeupListener {
 public:
  // Listens at `path`, in a folder private to this user (see find_instance_place). A socket of
  // this user found there is a leftover of an instance that ended (the caller holds the instance
  // lock) and is replaced. Anything else at the path, a path longer than the system allows for a
  // socket, or a folder that is not private fails with the reason. Connections are queued from
  // now on, before anyone waits for them.
  static Result<WakeupListener> listen(const std::filesystem::path& path);

  WakeupListener(WakeupListener&& other) noexcept;
  WakeupListener& operator=(WakeupListener&&) = delete;
  WakeupListener(const WakeupListener&) = delete;
  WakeupListener& operator=(const WakeupListener&) = delete;
  ~WakeupListener();  // stops listening and removes the socket

  // Waits for the next wake-up sent by a process of this user; the messages of other users are
  // dropped unheard. False when the socket can no longer be waited on.
  bool wait() const;

  // Removes the socket file when it is still the one this listener made, and never anything that
  // took its place; wake-ups can no longer reach the listener then. Usable while another thread
  // waits.
  void remove_socket() const;

 private:
  WakeupListener(int fd, int dir_fd, std::filesystem::path path, std::uint64_t device,
                 std::uint64_t inode)
      : fd_(fd), dir_fd_(dir_fd), path_(std::move(path)), device_(device), inode_(inode) {}
  int fd_;
  int dir_fd_;  // the socket's folder
  std::filesystem::path path_;
  std::uint64_t device_;  // of the socket file made
  std::uint64_t inode_;
};

enum class WakeupSent {
  Delivered,     // the running instance has the message
  NotListening,  // no socket yet, a leftover nobody listens on, or a full queue: try again later
  Unreachable,   // never reachable: the path is too long, or what is there is not this user's
};

// Sends one wake-up to the instance listening at `path`. Nothing is sent unless the socket belongs
// to this user and so does the process listening on it. Never waits for the listener to accept.
WakeupSent send_wakeup(const std::filesystem::path& path);

}  // namespace quivo::platform
