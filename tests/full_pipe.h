// The stderr pipe of a parent that never reads it, for tests at every level.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace testpipe {

// Full to the last byte before the child starts, and blocking again as such a parent leaves it:
// a plain write of one more byte would wait for ever. Both ends are close-on-exec; closes both.
class FullPipe {
 public:
  FullPipe() {
    if (pipe2(ends_, O_CLOEXEC) != 0 || fcntl(ends_[1], F_SETFL, O_NONBLOCK) != 0) return;
    const char block[4096] = {};
    std::size_t held = 0;
    for (ssize_t n; (n = write(ends_[1], block, sizeof block)) > 0;) held += static_cast<std::size_t>(n);
    for (ssize_t n; (n = write(ends_[1], block, 1)) > 0;) held += static_cast<std::size_t>(n);
    if (errno == EAGAIN && fcntl(ends_[1], F_SETFL, 0) == 0) held_ = held;
  }
  ~FullPipe() {
    for (int fd : ends_)
      if (fd >= 0) close(fd);
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;

  bool Filled() const { return held_ > 0; }
  // How many bytes wait in it (all zero bytes).
  std::size_t Held() const { return held_; }
  int read_fd() const { return ends_[0]; }
  int write_fd() const { return ends_[1]; }
  // In a child, after fork: stderr becomes the pipe's write end (async-signal-safe).
  void TakeAsStderr() const { dup2(ends_[1], 2); }

 private:
  int ends_[2] = {-1, -1};
  std::size_t held_ = 0;
};

}  // namespace testpipe
