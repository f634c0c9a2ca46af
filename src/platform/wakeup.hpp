// The wake-up that a second start of the program sends to the running instance: one message over
// a local socket beside the instance lock. Only processes of the same user are heard, and a second
// start talks only to a socket of its own user.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quivo::platform {

// The socket beside the instance lock at `lock_path`: the same name with ".wakeup" added.
std::filesystem::path wakeup_socket_path(const std::filesystem::path& lock_path);

class WakeupListener {
 public:
  // Listens at `path`. A socket of this user found there is a leftover of an instance that ended
  // (the caller holds the instance lock) and is replaced. Anything else at the path, such as a
  // socket of another user, is left alone: nullopt, with the reason in `error` when given.
  static std::optional<WakeupListener> listen(const std::filesystem::path& path,
                                              std::string* error = nullptr);

  WakeupListener(WakeupListener&& other) noexcept;
  WakeupListener& operator=(WakeupListener&&) = delete;
  WakeupListener(const WakeupListener&) = delete;
  WakeupListener& operator=(const WakeupListener&) = delete;
  ~WakeupListener();  // stops listening and removes the socket

  // Waits for the next wake-up sent by a process of this user; the messages of other users are
  // dropped unheard. False when the socket can no longer be waited on.
  bool wait() const;

 private:
  WakeupListener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

// Sends one wake-up to the instance listening at `path`. Nothing is sent unless the socket belongs
// to this user and so does the process listening on it. True when the message was handed over.
bool send_wakeup(const std::filesystem::path& path);

}  // namespace quivo::platform
