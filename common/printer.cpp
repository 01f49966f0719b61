#include "printer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "dos_error.h"
#include "file_faults.h"
#include "posix_io.h"
#include "text.h"

namespace {

// Starts argv with its standard input on a pipe; the spooler's chatter and
// complaints would break the screen, so its output goes nowhere and its exit
// status tells whether printing worked.
int StartCommand(char* const argv[], pid_t& child) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return -1;
  }
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(pipe_fds[0], STDIN_FILENO);
    if (null_fd >= 0) {
      ::dup2(null_fd, STDOUT_FILENO);
      ::dup2(null_fd, STDERR_FILENO);
    }
    ::execvp(argv[0], argv);
    ::_exit(127);
  }
  ::close(pipe_fds[0]);
  child = pid;
  return pipe_fds[1];
}

}  // namespace

bool IsPrinterName(std::string_view name) { return UpperCase(name) == "LPT1"; }

Printer::~Printer() { Close(); }

int Printer::Open() {
  Close();
  const char* setting = std::getenv("MELO_LPT1");
  if (setting == nullptr || *setting == '\0') {
    char lp[] = "lp";
    char* argv[] = {lp, nullptr};
    fd_ = StartCommand(argv, child_);
  } else if (setting[0] == '|') {
    std::string command(setting + 1);
    char sh[] = "/bin/sh";
    char dash_c[] = "-c";
    char* argv[] = {sh, dash_c, command.data(), nullptr};
    fd_ = StartCommand(argv, child_);
  } else {
    fd_ = ::open(setting, O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0666);
  }
  return fd_ < 0 ? dos::DeviceWriteFault : 0;
}

int Printer::Write(std::string_view bytes) {
  if (fd_ < 0 || FileFaultNow(FileCall::Write) || WriteFully(fd_, bytes) != 0) return dos::DeviceWriteFault;
  return 0;
}

int Printer::Close() {
  int result = 0;
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && errno != EINTR) result = dos::DeviceWriteFault;
    fd_ = -1;
  }
  if (child_ > 0) {
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0) {
      if (errno != EINTR) {
        status = -1;
        break;
      }
    }
    child_ = -1;
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) result = dos::DeviceWriteFault;
  }
  return result;
}
