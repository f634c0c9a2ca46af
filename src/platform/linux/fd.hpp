// An open file descriptor, closed when dropped (unless closed or released before).
#pragma once

#include <unistd.h>

#include <utility>

namespace quivo::platform::linux_impl {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives the descriptor up to the caller.
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports the result (a delayed write error shows here).
  int close() { return ::close(release()); }

 private:
  int fd_;
};

}  // namespace quivo::platform::linux_impl
