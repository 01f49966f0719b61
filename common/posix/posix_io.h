// SPDX-License-Identifier: MIT
#pragma once
// Writing all of a buffer to a descriptor, through interruptions and short
// writes. Returns 0 or the errno of the failure.

#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

// Waits until fd can be read (or written), up to timeout_ms (-1: no limit):
// 1 ready, 0 timed out, -1 with errno (EINTR when a signal came). select,
// not poll: poll does not work on a terminal on every host (macOS).
inline int WaitFor(int fd, bool write, int timeout_ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  return ::select(fd + 1, write ? nullptr : &set, write ? &set : nullptr, nullptr, timeout_ms < 0 ? nullptr : &limit);
}

// Sleeps that long, through interruptions by signals.
inline void SleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec rest{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

inline int WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {  // a terminal that cannot keep up: wait for it
        WaitFor(fd, true, 100);
        continue;
      }
      return errno;
    }
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}
