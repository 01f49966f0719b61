// SPDX-License-Identifier: MIT
#include "printer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "dos_error.h"
#include "file_faults.h"
#include "file_rules.h"
#include "posix_io.h"
#include "terminal.h"

namespace {

constexpr int kCommandNotFound = 127;

bool MakePipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  return true;
}

// Starts argv with its standard input on a pipe. Its standard output goes
// nowhere (the spooler's chatter would break the screen); its standard
// error comes back on `errors` for the message of a failure.
int StartCommand(char* const argv[], pid_t& child, int& errors) {
  int input[2], error_pipe[2];
  if (!MakePipe(input)) return -1;
  if (!MakePipe(error_pipe)) {
    ::close(input[0]);
    ::close(input[1]);
    return -1;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {input[0], input[1], error_pipe[0], error_pipe[1]}) ::close(fd);
    return -1;
  }
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(input[0], STDIN_FILENO);
    if (null_fd >= 0) ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(error_pipe[1], STDERR_FILENO);
    ::execvp(argv[0], argv);
    ::_exit(kCommandNotFound);
  }
  ::close(input[0]);
  ::close(error_pipe[1]);
  child = pid;
  errors = error_pipe[0];
  return input[1];
}

// What the command said on its standard error: its first line. All of it
// is read, to its end, so that a command that says much never waits for
// room in the pipe; the first 4 KB are kept.
std::string FirstLine(int fd) {
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0 && text.size() < 4096) text.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

struct Printer::Job {
  int fd = -1;
  int errors_fd = -1;  // the command's standard error, read at Close
  pid_t child = -1;
  bool file = false;     // a regular file, which is on the disk before the list is done
  bool created = false;  // made by this job: its folder too
  std::string path;
};

Printer::Printer() = default;
Printer::~Printer() { Close(); }

int Printer::Open() {
  Close();
  reason_.clear();
  job_ = std::make_unique<Job>();
  int& fd = job_->fd;
  const char* setting = std::getenv("MELO_LPT1");
  spooler_ = setting == nullptr || *setting == '\0';
  utf8_ = spooler_;
  if (spooler_) {
    destination_ = "lp";
    char lp[] = "lp";
    char* argv[] = {lp, nullptr};
    fd = StartCommand(argv, job_->child, job_->errors_fd);
  } else if (setting[0] == '|') {
    destination_ = setting;
    std::string command(setting + 1);
    char sh[] = "/bin/sh";
    char dash_c[] = "-c";
    char* argv[] = {sh, dash_c, command.data(), nullptr};
    fd = StartCommand(argv, job_->child, job_->errors_fd);
  } else {
    // A file, device or FIFO, under the rules of every file of ours: it may
    // stand where the door's account can write.
    destination_ = setting;
    file_rules::Opened opened =
        file_rules::Open(setting, file_rules::WriteOnly | file_rules::Create | file_rules::Append | file_rules::Device);
    if (opened.error == dos::AccessDenied) {
      reason_ = *opened.reason != '\0' ? opened.reason : "access denied";
      job_.reset();
      return dos::AccessDenied;
    }
    if (opened.error != 0) {
      reason_ = *opened.reason != '\0' ? opened.reason : DosErrorText(opened.error);
      job_.reset();
      return dos::DeviceWriteFault;
    }
    fd = static_cast<int>(opened.file);
    job_->file = !opened.device;
    job_->created = opened.created;
    job_->path = setting;
    // A file is read on this host; a device or FIFO leads to a printer.
    utf8_ = !opened.device && HostTextCharset() == Charset::Utf8;
  }
  if (fd < 0) {
    reason_ = std::strerror(errno);
    return dos::DeviceWriteFault;
  }
  return 0;
}

int Printer::Send(std::string_view bytes) {
  if (!job_ || job_->fd < 0) return dos::DeviceWriteFault;
  int err = FileFaultNow(FileCall::Write) ? errno : WriteFully(job_->fd, bytes);
  if (err != 0) {
    reason_ = std::strerror(err);
    return dos::DeviceWriteFault;
  }
  return 0;
}

int Printer::Close() {
  if (!job_) return 0;
  int result = Flush();
  int& fd = job_->fd;
  int& errors = job_->errors_fd;
  pid_t& child = job_->child;
  if (fd >= 0 && job_->file && result == 0) {
    // The list is in the file for good before it is said to be printed.
    if (FileFaultNow(FileCall::Sync) || ::fsync(fd) != 0) {
      result = dos::DeviceWriteFault;
      reason_ = std::strerror(errno);
    } else if (job_->created && file_rules::SyncFolderOf(job_->path, fd) != 0) {
      result = dos::DeviceWriteFault;
      reason_ = "the folder of the new file could not be synced";
    }
  }
  if (fd >= 0) {
    if (::close(fd) != 0 && errno != EINTR) {
      result = dos::DeviceWriteFault;
      if (reason_.empty()) reason_ = std::strerror(errno);
    }
    fd = -1;
  }
  if (child > 0) {
    std::string said = errors >= 0 ? FirstLine(errors) : std::string();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) {
        status = -1;
        break;
      }
    }
    child = -1;
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      result = dos::DeviceWriteFault;
      if (spooler_ && WIFEXITED(status) && WEXITSTATUS(status) == kCommandNotFound) {
        reason_ = "there is no print spooler (no lp command; install cups-client), or set MELO_LPT1 to a "
                  "file, a device or |command";
      } else if (!said.empty()) {
        reason_ = said;
      } else if (reason_.empty()) {
        reason_ = WIFEXITED(status) ? "the command ended with status " + std::to_string(WEXITSTATUS(status))
                                    : std::string("the command was killed");
      }
    }
  }
  if (errors >= 0) {
    ::close(errors);
    errors = -1;
  }
  job_.reset();
  if (result != 0 && reason_.empty()) reason_ = "printer failure";
  return result;
}
