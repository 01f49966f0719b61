// The host seam on POSIX: descriptors and errno.

#include "host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "dos_error.h"
#include "held_folder.h"
#include "posix_io.h"

namespace {

// The run's folder: the one piece of state every call on a name shares.
int g_folder = -1;

bool TrustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// For a run as root: the shell's logical folder (PWD), when it names the
// current directory, reaches it through no symbolic link of another user.
// Such a link is one that account can point anywhere (a nightly job's `cd`
// follows it), so the run would work on a folder of its choosing. Empty, or
// the link found.
std::string ForeignLinkOnTheWay() {
  const char* pwd = std::getenv("PWD");
  if (::geteuid() != 0 || pwd == nullptr || pwd[0] != '/') return {};
  struct stat here {}, there {};
  if (::stat(".", &here) != 0 || ::stat(pwd, &there) != 0 || here.st_dev != there.st_dev ||
      here.st_ino != there.st_ino) {
    return {};  // PWD is stale: the folder was not reached through it
  }
  std::string path = pwd;
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '/') continue;
    std::string prefix = path.substr(0, end);
    struct stat info {};
    if (::lstat(prefix.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && !TrustedOwner(info.st_uid)) return prefix;
  }
  return {};
}

}  // namespace

int HeldFolder() { return g_folder >= 0 ? g_folder : AT_FDCWD; }

bool FolderHeld() { return g_folder >= 0; }

void ReplaceHeldFolder(int fd) {
  if (g_folder < 0) {
    ::close(fd);
    return;
  }
  ::close(g_folder);
  g_folder = fd;
}

namespace host {

int HoldCurrentFolder(std::string& reason) {
  std::string link = ForeignLinkOnTheWay();
  if (!link.empty()) {
    reason = "the current folder is reached through " + link +
             ", a symbolic link that belongs to another user; run as root, the program does not work there "
             "(cd to the folder by its own path)";
    return dos::AccessDenied;
  }
  int fd = ::open(".", kHoldFolderFlags);
  if (fd < 0) {
    reason = "the current folder cannot be held open";
    return DosNumber(errno, ".");
  }
  if (g_folder >= 0) ::close(g_folder);
  g_folder = fd;
  return 0;
}

const char* Reason(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "read-only file system";
    case EISDIR:
    case ELOOP:
    case ENXIO: return "not a regular file (a folder, FIFO, socket or device)";
    case EDQUOT: return "disk quota exceeded";
    case EFBIG: return "file too large";
    default: return "";
  }
}

int FromErrno(int errno_value) { return errno_value; }

int ReadAt(File file, void* buffer, std::size_t size, long long offset, std::size_t& done) {
  done = 0;
  for (;;) {
    ssize_t n = ::pread(static_cast<int>(file), buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done = static_cast<std::size_t>(n);
    return 0;
  }
}

int WriteAt(File file, const void* buffer, std::size_t size, long long offset, std::size_t& done) {
  done = 0;
  for (;;) {
    ssize_t n = ::pwrite(static_cast<int>(file), buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0 && size > 0) return ENOSPC;
    done = static_cast<std::size_t>(n);
    return 0;
  }
}

int ReadSome(File file, void* buffer, std::size_t size, std::size_t& done) {
  done = 0;
  for (;;) {
    ssize_t n = ::read(static_cast<int>(file), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done = static_cast<std::size_t>(n);
    return 0;
  }
}

int WriteAll(File file, std::string_view bytes) { return WriteFully(static_cast<int>(file), bytes); }

int Truncate(File file, long long length) {
  return ::ftruncate(static_cast<int>(file), static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int Sync(File file) { return ::fsync(static_cast<int>(file)) == 0 ? 0 : errno; }

int Length(File file, long long& length) {
  struct stat info {};
  if (::fstat(static_cast<int>(file), &info) != 0) return errno;
  length = static_cast<long long>(info.st_size);
  return 0;
}

// A close interrupted by a signal has closed the descriptor all the same.
int Close(File file) { return ::close(static_cast<int>(file)) == 0 || errno == EINTR ? 0 : errno; }

File StandardInput() { return STDIN_FILENO; }
File StandardOutput() { return STDOUT_FILENO; }
File StandardError() { return STDERR_FILENO; }

Entry Look(const std::string& host_path) {
  struct stat info {};
  Entry entry;
  if (::fstatat(HeldFolder(), host_path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return entry;
  entry.exists = true;
  entry.folder = S_ISDIR(info.st_mode);
  entry.volume = static_cast<std::uint64_t>(info.st_dev);
  entry.id = static_cast<std::uint64_t>(info.st_ino);
  return entry;
}

int Remove(const std::string& host_path) { return ::unlinkat(HeldFolder(), host_path.c_str(), 0) == 0 ? 0 : errno; }

int Rename(const std::string& from, const std::string& to) {
  return ::renameat(HeldFolder(), from.c_str(), HeldFolder(), to.c_str()) == 0 ? 0 : errno;
}

void SleepMilliseconds(int milliseconds) { ::SleepMilliseconds(milliseconds); }

}  // namespace host
