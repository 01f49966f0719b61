// SPDX-License-Identifier: MIT
#pragma once
// Permission checks mean nothing to root, and the tests often run as root.
// RunAsOrdinaryUser runs a check as the unprivileged user "nobody" in a
// child process when needed and gives back the check's result (0 for pass).

#include <functional>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

inline int RunAsOrdinaryUser(const std::function<int()>& check) {
  if (::geteuid() != 0) return check();
  pid_t pid = ::fork();
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}
#endif  // !_WIN32
