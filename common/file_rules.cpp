#include "file_rules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "dos_error.h"
#include "dos_paths.h"
#include "file_faults.h"
#include "posix_io.h"

namespace file_rules {
namespace {

constexpr int kMaxLinks = 40;  // the length of chain the kernel itself follows

bool TrustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

std::string FolderOf(const std::string& path) {
  std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

std::string NameOf(const std::string& path) {
  std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

constexpr const char* kForeignLink = "a symbolic link that belongs to another user; it is not followed";
constexpr const char* kNotRegular = "not a regular file (a folder, FIFO, socket or device)";
constexpr const char* kForeignHardLink = "a hard link to a file of another user";

// A failed open of a file that passed Follow: a link or a FIFO swapped in
// since (ELOOP from O_NOFOLLOW, ENXIO from a FIFO with no reader) is refused
// as the name itself would have been. A loop among the folders on the way
// is a path error, as ever.
int OpenFailure(int err, const std::string& path) {
  struct stat info {};
  if (err == ENXIO || (err == ELOOP && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))) {
    return dos::AccessDenied;
  }
  return ErrnoToDos(err, path);
}

// Several hard links to one file: only a file of the running user's own, and
// never for root, to whom a link to any file of the machine could be
// handed (a link to a file one cannot read can be made where the system
// allows it).
bool TrustedHardLink(const struct stat& info) {
  uid_t me = ::geteuid();
  return me != 0 && (info.st_uid == me || info.st_uid == 0);
}

// The checks on what was opened.
int CheckOpened(int fd, struct stat& info, const char*& reason) {
  if (::fstat(fd, &info) != 0) return ErrnoToDos(errno, "");
  if (!S_ISREG(info.st_mode)) {
    reason = kNotRegular;
    return dos::AccessDenied;
  }
  if (info.st_nlink > 1 && !TrustedHardLink(info)) {
    reason = kForeignHardLink;
    return dos::AccessDenied;
  }
  return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The owner, group and permission bits of the file being replaced, as far
// as the running user may set them (root always can; another user keeps
// ownership but may still give a group of its own). Set-user and set-group
// bits are never passed on.
void TakeOwnership(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // The new version keeps the running user's group.
    }
  }
  ::fchmod(fd, old.st_mode & 01777);
}

// The permissions a file created the usual way would have had.
mode_t CreationMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Gives the temporary file the target's name unless a file has appeared
// there since it was found missing: 0, or the errno (EEXIST when one has).
int RenameUnlessPresent(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A file system without that rename: a hard link, which fails as well
  // when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

void SyncFolder(const std::string& path) {
  int dir_fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}

}  // namespace

const char* ReasonOfErrno(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "read-only file system";
    case EISDIR:
    case ELOOP:
    case ENXIO: return kNotRegular;
    case EDQUOT: return "disk quota exceeded";
    case EFBIG: return "file too large";
    default: return "";
  }
}

Target Follow(const std::string& host_path) {
  Target target;
  target.path = host_path;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(target.path.c_str(), &info) != 0) {
      // Missing: creating it makes it there. Any other failure (a folder on
      // the way that is not one, or cannot be entered) is the open's to tell.
      return target;
    }
    if (!S_ISLNK(info.st_mode)) {
      target.exists = true;
      target.info = info;
      if (!S_ISREG(info.st_mode)) {
        target.error = dos::AccessDenied;
        target.reason = kNotRegular;
      }
      return target;
    }
    if (!TrustedOwner(info.st_uid) || links == kMaxLinks) {
      target.error = dos::AccessDenied;
      target.reason = links == kMaxLinks ? "too many symbolic links" : kForeignLink;
      return target;
    }
    std::vector<char> buffer(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 2);
    ssize_t length = ::readlink(target.path.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
      target.error = dos::AccessDenied;  // changed under our feet
      return target;
    }
    std::string to(buffer.data(), static_cast<std::size_t>(length));
    target.path = to[0] == '/' ? to : FolderOf(target.path) + "/" + to;
  }
}

Opened Open(const std::string& host_path, int access, Lock lock, bool wait) {
  Opened result;
  int tries = 0;  // lock attempts, all opens together: one wait of at most LockRetries
  for (;;) {
    Target target = Follow(host_path);
    if (target.error != 0) {
      result.error = target.error;
      result.reason = target.reason;
      return result;
    }
    int flags = (access & O_ACCMODE) | (access & O_CREAT) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(target.path.c_str(), flags, 0666);
    if (fd < 0) {
      result.error = OpenFailure(errno, target.path);
      result.reason = ReasonOfErrno(errno);
      return result;
    }
    struct stat info {};
    int error = CheckOpened(fd, info, result.reason);
    if (error == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      error = ErrnoToDos(errno, target.path);
    }
    if (error == 0 && lock != Lock::None) {
      struct flock region {};
      region.l_type = lock == Lock::Shared ? F_RDLCK : F_WRLCK;
      region.l_whence = SEEK_SET;  // the whole file, however it grows
      while (::fcntl(fd, F_SETLK, &region) != 0) {
        bool conflict = errno == EAGAIN || errno == EACCES;
        if (!conflict || !wait || ++tries >= LockRetries) {
          error = dos::AccessDenied;
          result.lock_conflict = conflict;
          result.reason = !conflict ? ReasonOfErrno(errno)
                          : wait    ? "locked by another program; gave up after waiting 10 seconds"
                                    : "locked by another program";
          break;
        }
        SleepMilliseconds(LockRetryPauseMs);
      }
      if (error == 0) {
        // The program that held the lock, or held it just before, may have
        // put a new file in the old one's place. Work on the file the name
        // leads to now.
        Target now = Follow(host_path);
        if (now.error != 0) {
          error = now.error;
          result.reason = now.reason;
        } else if (!(now.exists && SameFile(now.info, info))) {
          ::close(fd);
          if (++tries < LockRetries) continue;
          result.error = dos::AccessDenied;
          result.reason = "replaced again and again by another program; gave up after waiting 10 seconds";
          return result;
        }
        // It may also have grown or shrunk meanwhile.
        if (error == 0 && ::fstat(fd, &info) != 0) error = ErrnoToDos(errno, target.path);
      }
    }
    if (error == 0 && (access & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0) error = ErrnoToDos(errno, target.path);
    if (error != 0) {
      ::close(fd);
      result.error = error;
      return result;
    }
    result.fd = fd;
    result.size = (access & O_TRUNC) != 0 ? 0 : static_cast<long long>(info.st_size);
    return result;
  }
}

int Aside::Begin(const std::string& host_path, std::string_view temp_name, int& fd) {
  Abandon();
  fd = -1;
  reason_ = "";
  target_ = Follow(host_path);
  if (target_.error != 0) {
    reason_ = target_.reason;
    return target_.error;
  }
  own_name_ = temp_name.empty();
  std::string name = own_name_ ? NameOf(target_.path) + "." + std::to_string(::getpid()) + ".tmp"
                               : std::string(temp_name);
  HostPath beside = ResolvePath(FolderOf(target_.path) + "/" + name);
  if (beside.error != 0) return beside.error;
  temp_ = beside.path;
  // Whatever stands at the temporary name goes: an old copy of ours, or
  // something planted there.
  if (::unlink(temp_.c_str()) != 0 && errno != ENOENT) {
    reason_ = errno == EISDIR ? kNotRegular : ReasonOfErrno(errno);
    return ErrnoToDos(errno, temp_);
  }
  // Readable by nobody else while it is written; it gets its final owner
  // and permissions when it takes the file's place.
  fd = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    reason_ = ReasonOfErrno(errno);
    return errno == EEXIST ? dos::AccessDenied : ErrnoToDos(errno, temp_);
  }
  active_ = true;
  return 0;
}

int Aside::Commit(int fd, bool keep_if_appeared) {
  if (!active_) {
    if (fd >= 0) ::close(fd);
    return dos::FileNotOpen;
  }
  if (target_.exists) {
    TakeOwnership(fd, target_.info);
  } else {
    ::fchmod(fd, CreationMode());
  }
  int error = 0;
  if (FileFaultNow(FileCall::Sync) || ::fsync(fd) != 0) {
    error = ErrnoToDos(errno, temp_);
    reason_ = ReasonOfErrno(errno);
  }
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = ErrnoToDos(errno, temp_);
  if (error != 0) {
    Abandon();
    return error;
  }
  // Missing at the start, with `keep_if_appeared`: the new file appears,
  // complete, unless another program made one meanwhile, which is then
  // kept. A file system with no way to refuse the name takes the rename.
  int err = !target_.exists && keep_if_appeared ? RenameUnlessPresent(temp_, target_.path) : -1;
  if (err == EEXIST) ::unlink(temp_.c_str());
  if (err != 0 && err != EEXIST &&
      (FileFaultNow(FileCall::Rename) || ::rename(temp_.c_str(), target_.path.c_str()) != 0)) {
    error = ErrnoToDos(errno, target_.path);
    reason_ = ReasonOfErrno(errno);
    Abandon();
    return error;
  }
  active_ = false;
  // The rename itself must reach the disk before the old content is gone
  // for good.
  SyncFolder(target_.path);
  return 0;
}

void Aside::Abandon() {
  if (active_ && own_name_) ::unlink(temp_.c_str());
  active_ = false;
}

}  // namespace file_rules
