#pragma once
// Writing all of a buffer to a descriptor, through interruptions and short
// writes. Returns 0 or the errno of the failure.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

inline int WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {  // a terminal that cannot keep up: wait for it
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, 100);
        continue;
      }
      return errno;
    }
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}
