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
#include "file_faults.h"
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

bool ReplaceableByOthers(const struct stat& folder, unsigned entry_owner) {
  const uid_t me = ::geteuid();
  if (!TrustedOwner(folder.st_uid)) return true;
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return false;
  if ((folder.st_mode & S_ISVTX) == 0) return true;
  return !(entry_owner == me || entry_owner == folder.st_uid);
}

LinkVerdict JudgeLink(const struct stat& folder, const struct stat& link) {
  if (!TrustedOwner(link.st_uid)) return LinkVerdict::ForeignOwner;
  return ReplaceableByOthers(folder, link.st_uid) ? LinkVerdict::OpenFolder : LinkVerdict::Followed;
}

namespace {

// What a link holds, `size` long as its stat said, read from `dir` and
// `name` (the link's own descriptor and "" where the host opens links).
int ReadLink(int dir, const char* name, long long size, std::string& target) {
  target.assign(static_cast<std::size_t>(size > 0 ? size : 255) + 2, '\0');
  ssize_t length = ::readlinkat(dir, name, target.data(), target.size());
  if (length < 0) return errno == EINVAL ? EACCES : errno;  // no longer a link
  if (length == 0 || static_cast<std::size_t>(length) >= target.size()) return EACCES;
  target.resize(static_cast<std::size_t>(length));
  return 0;
}

}  // namespace

int LookAtEntry(int dir, const std::string& name, struct stat& info, std::string* target) {
#ifdef O_PATH
  int fd = ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = ::fstat(fd, &info) == 0 ? 0 : errno;
  if (err == 0 && S_ISLNK(info.st_mode) && target != nullptr) err = ReadLink(fd, "", info.st_size, *target);
  ::close(fd);
  return err;
#else
  // Without a descriptor of the link: its name, looked at again after the
  // read, must still be the same link. A link is only ever followed in a
  // folder that nobody else can write, where it cannot be swapped anyway.
  if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISLNK(info.st_mode) || target == nullptr) return 0;
  if (int err = ReadLink(dir, name.c_str(), info.st_size, *target); err != 0) return err;
  struct stat again {};
  if (::fstatat(dir, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_dev != info.st_dev ||
      again.st_ino != info.st_ino || again.st_uid != info.st_uid) {
    return EACCES;
  }
  return 0;
#endif
}

int SyncFolder(int folder, int file_in_it) {
  if (FileFaultNow(FileCall::SyncFolder)) return errno;
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // A file system that keeps no folder of its own to sync says so.
    return err == EINVAL || err == EROFS ? 0 : err;
  }
  if (errno != EACCES && errno != EPERM) return errno;
  // A folder that may be written and entered but not read: its whole file
  // system, through a file in it.
#if defined(__linux__)
  return file_in_it >= 0 && ::syncfs(file_in_it) == 0 ? 0 : file_in_it >= 0 ? errno : EACCES;
#else
  (void)file_in_it;
  ::sync();
  return 0;
#endif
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
  auto fail = [&](int err) {
    result.err = err;
    ::close(fd);
    return result;
  };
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
    struct stat folder {};
    if (::fstat(fd, &folder) != 0) return fail(errno);
    struct stat info {};
    std::string target;
    int next = -1;
    const int looked = part == ".." ? ENOENT : LookAtEntry(fd, part, info, &target);
    if (looked == 0 && S_ISLNK(info.st_mode)) {
      result.verdict = JudgeLink(folder, info);
      if (result.verdict != LinkVerdict::Followed) {
        result.refused = walked;
        return fail(EACCES);
      }
      if (++links > kMaxLinks) return fail(ELOOP);
      WalkedFolder inner = WalkToFolder(fd, target, links);
      if (inner.fd < 0 && !inner.refused.empty() && inner.refused[0] != '/') {
        // Named from where this walk started, through the link's folder.
        std::size_t cut = walked.rfind('/');
        if (cut != std::string::npos) inner.refused.insert(0, walked.substr(0, cut + 1));
      }
      inner.replaceable = inner.replaceable || result.replaceable;
      ::close(fd);
      if (inner.fd < 0) return inner;
      result.replaceable = inner.replaceable;
      next = inner.fd;
    } else {
      // No right to look, or a link that changed under our feet.
      if (looked == EACCES && part != "..") return fail(EACCES);
      // A name whose entry another account could replace is noted (one not
      // there might be anyone's); the folder ".." climbs to is the kernel's.
      if (part != ".." && ReplaceableByOthers(folder, looked == 0 ? info.st_uid : static_cast<unsigned>(-1))) {
        result.replaceable = true;
      }
      // A link swapped in since the look is not followed: the open fails.
      next = ::openat(fd, part.c_str(), kHoldFolderFlags | O_NOFOLLOW);
      struct stat opened {};
      if (next >= 0 && (::fstat(next, &opened) != 0 || !S_ISDIR(opened.st_mode))) {
        ::close(next);
        next = -1;
        errno = ENOTDIR;
      }
      if (next < 0) return fail(errno);
      ::close(fd);
    }
    fd = next;
  }
  result.fd = fd;
  return result;
}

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

namespace {

// For a run as root: the shell's logical folder (PWD) must reach the
// current directory through no symbolic link that JudgeLink refuses, however
// many links lead to it. Such a link is one that another account can point
// anywhere (a nightly job's `cd` follows it), so the run would work on a
// folder of its choosing. And where the way goes through a folder that
// another account can write, it must end at the current directory itself:
// the shell's `cd` may have followed a link that was put back by the time
// it is looked at. Elsewhere a stale PWD says nothing (a launcher may set
// the folder and leave PWD as it was). 0, or the DOS number with `reason`.
int CheckLogicalFolder(int current, std::string& reason) {
  const char* pwd = std::getenv("PWD");
  if (::geteuid() != 0 || pwd == nullptr || pwd[0] != '/') return 0;
  WalkedFolder walked = WalkToFolder(AT_FDCWD, pwd);
  const char* tail = "; run as root, the program does not work there (cd to the folder by its own path)";
  if (!walked.refused.empty()) {
    reason = "the current folder is reached through " + walked.refused +
             (walked.verdict == LinkVerdict::OpenFolder ? ", a symbolic link in a folder that another user can write"
                                                        : ", a symbolic link that belongs to another user") +
             tail;
    return dos::AccessDenied;
  }
  // A way that could not be walked to its end does not end here either.
  struct stat named {};
  struct stat here {};
  const bool same = walked.fd >= 0 && ::fstat(walked.fd, &named) == 0 && ::fstat(current, &here) == 0 &&
                    named.st_dev == here.st_dev && named.st_ino == here.st_ino;
  if (walked.fd >= 0) ::close(walked.fd);
  if (same || !walked.replaceable) return 0;
  reason = std::string("the current folder is not ") + pwd +
           ", which the shell named it by: the folder changed under its name, on a way through a folder that "
           "another user can write" + tail;
  return dos::AccessDenied;
}

}  // namespace

int HoldCurrentFolder(std::string& reason) {
  int fd = ::open(".", kHoldFolderFlags);
  if (fd < 0) {
    reason = "the current folder cannot be held open";
    return DosNumber(errno, ".");
  }
  if (int error = CheckLogicalFolder(fd, reason); error != 0) {
    ::close(fd);
    return error;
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

std::string LocalTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = "";
  if (localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace host
