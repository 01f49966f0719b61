#include "file_rules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "dos_error.h"
#include "dos_paths.h"
#include "file_faults.h"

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

void Pause(int ms) {
  timespec rest{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

// A failed open of a file that passed Follow: a link or a FIFO swapped in
// since (ELOOP from O_NOFOLLOW, ENXIO from a FIFO with no reader) is refused
// as the name itself would have been.
int OpenFailure(int err, const std::string& path) {
  if (err == ELOOP || err == ENXIO) return dos::AccessDenied;
  return ErrnoToDos(err, path);
}

// The checks on what was opened.
int CheckOpened(int fd, struct stat& info) {
  if (::fstat(fd, &info) != 0) return ErrnoToDos(errno, "");
  if (!S_ISREG(info.st_mode)) return dos::AccessDenied;
  if (info.st_nlink > 1 && !TrustedOwner(info.st_uid)) return dos::AccessDenied;
  return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The owner, group and permission bits of the file being replaced, as far
// as the running user may set them (root always can; another user keeps
// ownership but may still give a group of its own).
void TakeOwnership(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // The new version keeps the running user's group.
    }
  }
  ::fchmod(fd, old.st_mode & 07777);
}

void SyncFolder(const std::string& path) {
  int dir_fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}

}  // namespace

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
      if (!S_ISREG(info.st_mode)) target.error = dos::AccessDenied;
      return target;
    }
    if (!TrustedOwner(info.st_uid) || links == kMaxLinks) {
      target.error = dos::AccessDenied;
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
  for (int attempt = 0;; ++attempt) {
    Target target = Follow(host_path);
    if (target.error != 0) {
      result.error = target.error;
      return result;
    }
    int flags = (access & O_ACCMODE) | (access & O_CREAT) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(target.path.c_str(), flags, 0666);
    if (fd < 0) {
      result.error = OpenFailure(errno, target.path);
      return result;
    }
    struct stat info {};
    int error = CheckOpened(fd, info);
    if (error == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      error = ErrnoToDos(errno, target.path);
    }
    if (error == 0 && lock != Lock::None) {
      struct flock region {};
      region.l_type = lock == Lock::Shared ? F_RDLCK : F_WRLCK;
      region.l_whence = SEEK_SET;  // the whole file, however it grows
      int tries = 0;
      while (::fcntl(fd, F_SETLK, &region) != 0) {
        bool conflict = errno == EAGAIN || errno == EACCES;
        if (!conflict || !wait || ++tries >= LockRetries) {
          error = dos::AccessDenied;
          result.lock_conflict = conflict;
          break;
        }
        Pause(LockRetryPauseMs);
      }
      if (error == 0) {
        // The program that held the lock, or held it just before, may have
        // put a new file in the old one's place. Work on the file the name
        // leads to now.
        Target now = Follow(host_path);
        if (now.error == 0 && now.exists && !SameFile(now.info, info) && attempt < LockRetries) {
          ::close(fd);
          continue;
        }
        // It may also have grown or shrunk meanwhile.
        if (::fstat(fd, &info) != 0) error = ErrnoToDos(errno, target.path);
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
  target_ = Follow(host_path);
  if (target_.error != 0) return target_.error;
  own_name_ = temp_name.empty();
  std::string name = own_name_ ? NameOf(target_.path) + "." + std::to_string(::getpid()) + ".tmp"
                               : std::string(temp_name);
  HostPath beside = ResolvePath(FolderOf(target_.path) + "/" + name);
  if (beside.error != 0) return beside.error;
  temp_ = beside.path;
  // Whatever stands at the temporary name goes: an old copy of ours, or
  // something planted there.
  if (::unlink(temp_.c_str()) != 0 && errno != ENOENT) return ErrnoToDos(errno, temp_);
  fd = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return errno == EEXIST ? dos::AccessDenied : ErrnoToDos(errno, temp_);
  active_ = true;
  return 0;
}

int Aside::Commit(int fd) {
  if (!active_) {
    if (fd >= 0) ::close(fd);
    return dos::FileNotOpen;
  }
  if (target_.exists) TakeOwnership(fd, target_.info);
  int error = 0;
  if (FileFaultNow(FileCall::Sync) || ::fsync(fd) != 0) error = ErrnoToDos(errno, temp_);
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = ErrnoToDos(errno, temp_);
  if (error != 0) {
    Abandon();
    return error;
  }
  if (!target_.exists) {
    // Missing at the start: the new file appears, complete, unless another
    // program made one meanwhile, which is then kept. A file system with
    // no hard links takes the rename below.
    if (::link(temp_.c_str(), target_.path.c_str()) == 0 || errno == EEXIST) {
      ::unlink(temp_.c_str());
      active_ = false;
      SyncFolder(target_.path);
      return 0;
    }
  }
  if (FileFaultNow(FileCall::Rename) || ::rename(temp_.c_str(), target_.path.c_str()) != 0) {
    error = ErrnoToDos(errno, target_.path);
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
