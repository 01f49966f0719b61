// SPDX-License-Identifier: MIT
// The host seam on POSIX: descriptors and errno.

#include "host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "dos_error.h"
#include "held_folder.h"
#include "posix_io.h"

// A 32-bit host builds with 64-bit offsets, inode numbers and times (see
// CMakeLists.txt): with 32-bit ones a file past 2 GiB, a large disk's inode
// or a date after 2038 fails to be read.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8 && sizeof(time_t) == 8,
              "build with _FILE_OFFSET_BITS=64 and _TIME_BITS=64");

namespace {

// The run's folder: the one piece of state every call on a name shares.
int g_folder = -1;

}  // namespace

bool TrustedOwner(unsigned owner) { return owner == ::geteuid() || owner == 0; }

int ReadLinkAt(int dir, const std::string& name, long long size, std::string& target) {
  target.assign(static_cast<std::size_t>(size > 0 ? size : 255) + 2, '\0');
  ssize_t length = ::readlinkat(dir, name.c_str(), target.data(), target.size());
  if (length < 0) return errno;
  if (length == 0 || static_cast<std::size_t>(length) >= target.size()) return EACCES;
  target.resize(static_cast<std::size_t>(length));
  return 0;
}

WalkedFolder WalkToFolder(int start, const std::string& path) {
  int links = 0;
  return WalkToFolder(start, path, links);
}

WalkedFolder WalkToFolder(int start, const std::string& path, int& links) {
  WalkedFolder result;
  const bool absolute = !path.empty() && path[0] == '/';
  int fd = ::openat(start, absolute ? "/" : ".", kHoldFolderFlags);
  if (fd < 0) {
    result.err = errno;
    return result;
  }
  std::string walked = absolute ? "" : ".";
  for (std::size_t i = 0; i < path.size();) {
    std::size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (walked == ".") {
      walked = part;
    } else {
      walked.append("/").append(part);
    }
    struct stat info {};
    int next = -1;
    if (::fstatat(fd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      if (!TrustedOwner(info.st_uid) || ++links > kMaxLinks) {
        result.err = links > kMaxLinks ? ELOOP : EACCES;
        if (result.err == EACCES) result.refused = walked;
        ::close(fd);
        return result;
      }
      std::string target;
      if ((result.err = ReadLinkAt(fd, part, info.st_size, target)) != 0) {
        ::close(fd);
        return result;
      }
      WalkedFolder inner = WalkToFolder(fd, target, links);
      if (inner.fd < 0 && !inner.refused.empty() && inner.refused[0] != '/') {
        // Named from where this walk started, through the link's folder.
        std::size_t cut = walked.rfind('/');
        if (cut != std::string::npos) inner.refused.insert(0, walked.substr(0, cut + 1));
      }
      ::close(fd);
      if (inner.fd < 0) return inner;
      next = inner.fd;
    } else {
      // A link swapped in since the look is not followed: the open fails.
      next = ::openat(fd, part.c_str(), kHoldFolderFlags | O_NOFOLLOW);
      struct stat opened {};
      if (next >= 0 && (::fstat(next, &opened) != 0 || !S_ISDIR(opened.st_mode))) {
        ::close(next);
        next = -1;
        errno = ENOTDIR;
      }
      if (next < 0) {
        result.err = errno;
        ::close(fd);
        return result;
      }
      ::close(fd);
    }
    fd = next;
  }
  result.fd = fd;
  return result;
}

namespace {

// For a run as root: the shell's logical folder (PWD) reaches the current
// directory through no symbolic link of another user, however many links
// lead to it. Such a link is one that account can point anywhere (a nightly
// job's `cd` follows it), so the run would work on a folder of its
// choosing. Empty, or the link found.
std::string ForeignLinkOnTheWay() {
  const char* pwd = std::getenv("PWD");
  if (::geteuid() != 0 || pwd == nullptr || pwd[0] != '/') return {};
  WalkedFolder walked = WalkToFolder(AT_FDCWD, pwd);
  if (walked.fd >= 0) ::close(walked.fd);
  return walked.refused;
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
