// SPDX-License-Identifier: MIT
#include "file_rules.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "dos_error.h"
#include "dos_paths.h"
#include "file_faults.h"
#include "held_folder.h"
#include "text.h"

namespace file_rules {
namespace {

using host::SleepMilliseconds;

// A descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  int Get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Where a host path leads once trusted links are followed: the folder the
// file lies in, held open (every folder on the way, every link, checked),
// and its name there.
struct Target {
  int error = 0;        // 0, or the DOS error number: 5 for an untrusted link or a file that is not regular
  std::string path;     // the file's path, for messages: the name, or the end of its chain of trusted links
  Fd folder;            // the folder it lies in
  std::string name;     // its name in that folder
  bool exists = false;  // a file stands there; `info` is its lstat
  struct stat info {};
  const char* reason = "";  // why, in words, when refused
};

std::string FolderOf(const std::string& path) {
  std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

std::string NameOf(const std::string& path) {
  std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

constexpr const char* kNotRegular = "not a regular file (a folder, FIFO, socket or device)";
constexpr const char* kForeignHardLink = "a hard link to a file of another user";
constexpr const char* kForeignDevice = "a device or FIFO that belongs to another user";
constexpr const char* kFolderNotWritable =
    "the folder it is in may not be written (a new file, or a new version of one, is made there)";

// A file refused when it is made: the folder's fault, not the file's.
bool FolderRefused(int err) { return err == EACCES || err == EPERM; }

// A failed open of a file that passed Follow: a link swapped in since
// (ELOOP from O_NOFOLLOW, EMLINK on some BSDs; the name is one entry of a
// folder already reached, so nothing else gives them), or a FIFO with no
// reader (ENXIO), is refused as the name itself would have been.
bool LinkSwappedIn(int err) { return err == ELOOP || err == EMLINK; }

int OpenFailure(int err, const Target& target) {
  if (err == ENXIO || LinkSwappedIn(err)) return dos::AccessDenied;
  return host::DosNumber(err, target.path);
}

// Several hard links to one file: only a file of the running user's own, and
// never for root, to whom a link to any file of the machine could be
// handed (a link to a file one cannot read can be made where the system
// allows it).
bool TrustedHardLink(const struct stat& info) {
  uid_t me = ::geteuid();
  return me != 0 && (info.st_uid == me || info.st_uid == 0);
}

// The kinds of file the printer may be besides a file (a device, a FIFO):
// only those of the running user or root, whose owner says where they lead.
bool IsDevice(const struct stat& info) { return S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode); }

bool AcceptedDevice(const struct stat& info, int access) {
  return (access & Device) != 0 && IsDevice(info) && TrustedOwner(info.st_uid);
}

// The checks on what was opened: a regular file, or where the caller takes
// them a device or FIFO of the running user or root; either with one name
// unless it is to be trusted with several.
int CheckOpened(int fd, int access, struct stat& info, const char*& reason) {
  if (::fstat(fd, &info) != 0) return host::DosNumber(errno, "");
  if (!S_ISREG(info.st_mode) && !AcceptedDevice(info, access)) {
    reason = (access & Device) != 0 && IsDevice(info) ? kForeignDevice : kNotRegular;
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
void TakeOwnership(int fd, const Identity& old) {
  if (::fchown(fd, old.owner, old.group) != 0) {
    if (::fchown(fd, static_cast<uid_t>(-1), old.group) != 0) {
      // The new version keeps the running user's group.
    }
  }
  ::fchmod(fd, old.mode & 01777);
}

// The permissions a file created the usual way would have had.
mode_t CreationMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The two names of the folder `dir` holds trade their files in one step:
// 0, or the errno (EINVAL or ENOSYS where the file system or the host has
// no such rename).
int ExchangeNames(int dir, const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
  return ::renameat2(dir, a.c_str(), dir, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
#else
  (void)dir, (void)a, (void)b;
  return ENOSYS;
#endif
}

// Gives the temporary file the target's name unless a file has appeared
// there since it was found missing: 0, or the errno (EEXIST when one has).
// Both names are in the folder `dir` holds.
int RenameUnlessPresent(int dir, const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A file system without that rename: a hard link, which fails as well
  // when the name is taken.
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return errno;
  ::unlinkat(dir, from.c_str(), 0);
  return 0;
}

// The folder a name's path leads to, by the rules of WalkToFolder: 0, or
// the DOS number with the reason in `target`.
int Walk(int start, const std::string& folder, int& links, Target& target) {
  WalkedFolder walked = WalkToFolder(start, folder, links);
  if (walked.fd >= 0) {
    target.folder.Reset(walked.fd);
    return 0;
  }
  if (!walked.refused.empty()) {
    target.reason = LinkRefusal(walked.verdict);
    return dos::AccessDenied;
  }
  target.reason = walked.err == ELOOP ? "too many symbolic links" : host::Reason(walked.err);
  return walked.err == ELOOP ? dos::AccessDenied : host::DosNumber(walked.err, target.path);
}

Target Follow(const std::string& host_path, int access = 0) {
  Target target;
  target.path = host_path;
  target.name = NameOf(host_path);
  int links = 0;
  if ((target.error = Walk(HeldFolder(), FolderOf(host_path), links, target)) != 0) return target;
  for (;;) {
    struct stat info {};
    std::string to;
    const int looked = LookAtEntry(target.folder.Get(), target.name, info, &to);
    if (looked == EACCES && ::fstatat(target.folder.Get(), target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
      target.error = dos::AccessDenied;  // a link that changed under our feet
      target.reason = kForeignLink;
      return target;
    }
    if (looked != 0) {
      // Missing: creating it makes it there. Any other failure is the open's
      // to tell.
      return target;
    }
    if (!S_ISLNK(info.st_mode)) {
      target.exists = true;
      target.info = info;
      if (!S_ISREG(info.st_mode) && !AcceptedDevice(info, access)) {
        target.error = dos::AccessDenied;
        target.reason = (access & Device) != 0 && IsDevice(info) ? kForeignDevice : kNotRegular;
      }
      return target;
    }
    // A link: judged by its owner and by the folder it stands in.
    struct stat folder_info {};
    const LinkVerdict verdict =
        ::fstat(target.folder.Get(), &folder_info) == 0 ? JudgeLink(folder_info, info) : LinkVerdict::OpenFolder;
    if (verdict != LinkVerdict::Followed || ++links > kMaxLinks) {
      target.error = dos::AccessDenied;
      target.reason = verdict != LinkVerdict::Followed ? LinkRefusal(verdict) : "too many symbolic links";
      return target;
    }
    // The link's target, as read from the link itself, from its own folder.
    std::string folder = FolderOf(target.path);
    if (to[0] == '/' || folder == ".") {
      target.path = to;
    } else {
      target.path = folder;
      target.path.append("/").append(to);
    }
    Target next;
    next.path = target.path;
    if ((target.error = Walk(target.folder.Get(), FolderOf(to), links, next)) != 0) {
      target.reason = next.reason;
      return target;
    }
    target.folder = std::move(next.folder);
    target.name = NameOf(to);
  }
}

int OpenFlags(int access) {
  int mode = (access & AccessMask) == ReadOnly ? O_RDONLY : (access & AccessMask) == WriteOnly ? O_WRONLY : O_RDWR;
  return mode | ((access & Create) != 0 ? O_CREAT : 0) | ((access & Append) != 0 ? O_APPEND : 0);
}

// Each name in the folder `folder` holds, "." and ".." too; nothing where
// the folder cannot be read.
template <class Visit>
void EachEntry(int folder, Visit visit) {
  int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) visit(std::string_view(entry->d_name));
  ::closedir(dir);
}

// The temporary files that runs gone since left beside `name` in `folder`:
// the names a run makes of its own for a new version, "<name>.<pid>.tmp",
// whose process is no longer there. A crash between writing one and
// renaming it leaves one (a whole library, for SONGS.BAK); a crash in the
// middle of the rename where the file system has no rename that refuses
// a name taken leaves a second link to the new file. They are removed, so
// that neither fills the disk over time nor makes a file unusable. True
// when one went.
bool RemoveLeftovers(int folder, const std::string& name) {
  std::vector<std::string> gone;
  EachEntry(folder, [&](std::string_view candidate) {
    if (candidate.size() < name.size() + 6 || !SameLettersIgnoringCase(candidate.substr(0, name.size()), name) ||
        candidate[name.size()] != '.' || candidate.substr(candidate.size() - 4) != ".tmp") {
      return;
    }
    std::string_view digits = candidate.substr(name.size() + 1, candidate.size() - name.size() - 5);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return;
    }
    const auto pid = static_cast<pid_t>(std::stol(std::string(digits)));
    if (pid != ::getpid() && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) gone.emplace_back(candidate);
  });
  bool removed = false;
  for (const std::string& leftover : gone) removed = ::unlinkat(folder, leftover.c_str(), 0) == 0 || removed;
  return removed;
}

// The name a DOS program's own name for a file has in a folder: the entry
// of that name, else one that differs only in letter case (the first in
// byte order), else the name as given.
std::string StoredSpelling(int folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return name;
  std::optional<std::string> best;
  EachEntry(folder, [&](std::string_view candidate) {
    if (SameLettersIgnoringCase(candidate, name) && (!best || candidate < *best)) best = std::string(candidate);
  });
  return best.value_or(name);
}

}  // namespace


Opened Open(const std::string& host_path, int access, Lock lock, bool wait) {
  Opened result;
  int tries = 0;  // lock attempts, all opens together: one wait of at most LockRetries
  for (;;) {
    Target target = Follow(host_path, access);
    if (target.error != 0) {
      result.error = target.error;
      result.reason = target.reason;
      return result;
    }
    int flags = OpenFlags(access) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::openat(target.folder.Get(), target.name.c_str(), flags, 0666);
    if (fd < 0) {
      const int err = errno;
      result.error = OpenFailure(err, target);
      result.reason = LinkSwappedIn(err) ? "a symbolic link put in its place as it was opened; it is not followed"
                      : err == ENXIO && target.exists && S_ISFIFO(target.info.st_mode) ? "a FIFO that no program reads"
                      : (access & Create) != 0 && !target.exists && FolderRefused(err) ? kFolderNotWritable
                                                                                       : host::Reason(err);
      return result;
    }
    struct stat info {};
    int error = CheckOpened(fd, access, info, result.reason);
    if (error != 0 && result.reason == kForeignHardLink && RemoveLeftovers(target.folder.Get(), target.name)) {
      result.reason = "";
      error = CheckOpened(fd, access, info, result.reason);  // the second link was a dead run's
    }
    if (error == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      error = host::DosNumber(errno, target.path);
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
          result.reason = !conflict ? host::Reason(errno)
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
        if (error == 0 && ::fstat(fd, &info) != 0) error = host::DosNumber(errno, target.path);
      }
    }
    if (error == 0 && (access & Truncate) != 0 && ::ftruncate(fd, 0) != 0) error = host::DosNumber(errno, target.path);
    if (error != 0) {
      ::close(fd);
      result.error = error;
      return result;
    }
    result.file = fd;
    result.device = !S_ISREG(info.st_mode);
    result.created = (access & Create) != 0 && !target.exists;
    result.size = (access & Truncate) != 0 || !S_ISREG(info.st_mode) ? 0 : static_cast<long long>(info.st_size);
    result.volume = static_cast<std::uint64_t>(info.st_dev);
    result.id = static_cast<std::uint64_t>(info.st_ino);
    return result;
  }
}

int SyncFolderOf(const std::string& host_path, host::File file) {
  Target target = Follow(host_path);
  if (target.error != 0) return target.error;
  const int err = SyncFolder(target.folder.Get(), static_cast<int>(file));
  return err == 0 ? 0 : host::DosNumber(err, host_path);
}

int Aside::Begin(const std::string& host_path, std::string_view temp_name, host::File& file) {
  Abandon();
  file = host::NoFile;
  reason_ = "";
  kept_other_ = false;
  like_given_ = false;
  Target target = Follow(host_path);
  if (target.error != 0) {
    reason_ = target.reason;
    return target.error;
  }
  target_path_ = target.path;
  target_exists_ = target.exists;
  old_ = Identity{static_cast<std::uint64_t>(target.info.st_dev), static_cast<std::uint64_t>(target.info.st_ino),
                  target.info.st_uid, target.info.st_gid, static_cast<unsigned>(target.info.st_mode)};
  own_name_ = temp_name.empty();
  // The new version is made, and takes the name, in the one folder held
  // from here to the end: a folder swapped in meanwhile gets nothing.
  const int folder = target.folder.Get();
  target_name_ = target.name;
  // The program's own name for it is a DOS name: its stored spelling, if
  // one stands there already.
  temp_name_ = own_name_ ? target.name + "." + std::to_string(::getpid()) + ".tmp"
                         : StoredSpelling(folder, std::string(temp_name));
  temp_ = FolderOf(target_path_) == "." ? temp_name_ : FolderOf(target_path_) + "/" + temp_name_;
  RemoveLeftovers(folder, target_name_);
  // Whatever stands at the temporary name goes: an old copy of ours, or
  // something planted there.
  if (::unlinkat(folder, temp_name_.c_str(), 0) != 0 && errno != ENOENT) {
    reason_ = errno == EISDIR || errno == EPERM ? kNotRegular : host::Reason(errno);
    return host::DosNumber(errno, temp_);
  }
  // Readable by nobody else while it is written; it gets its final owner
  // and permissions when it takes the file's place.
  int fd = ::openat(folder, temp_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    reason_ = FolderRefused(errno) ? kFolderNotWritable : host::Reason(errno);
    return errno == EEXIST ? dos::AccessDenied : host::DosNumber(errno, temp_);
  }
  folder_ = target.folder.Release();
  file = fd;
  active_ = true;
  return 0;
}

int Aside::TakeIdentityFrom(const std::string& host_path) {
  Target target = Follow(host_path);
  if (target.error != 0) {
    reason_ = target.reason;
    return target.error;
  }
  if (!target.exists) return 0;
  like_ = Identity{static_cast<std::uint64_t>(target.info.st_dev), static_cast<std::uint64_t>(target.info.st_ino),
                   target.info.st_uid, target.info.st_gid, static_cast<unsigned>(target.info.st_mode)};
  like_given_ = true;
  return 0;
}

int Aside::Commit(host::File file, bool keep_if_appeared, host::File*) {
  const int fd = static_cast<int>(file);
  if (!active_) {
    if (fd >= 0) ::close(fd);
    return dos::FileNotOpen;
  }
  if (like_given_) {
    TakeOwnership(fd, like_);
  } else if (target_exists_) {
    TakeOwnership(fd, old_);
  } else {
    ::fchmod(fd, CreationMode());
  }
  // The new version is on the disk before it takes the name.
  if (FileFaultNow(FileCall::Sync) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    reason_ = host::Reason(err);
    Abandon();
    return host::DosNumber(err, temp_);
  }
  const int folder = static_cast<int>(folder_);
  // Missing at the start, with `keep_if_appeared`: the new file appears,
  // complete, unless another program made one meanwhile, which is then
  // kept. A file system with no way to refuse the name takes the rename.
  int err = !target_exists_ && keep_if_appeared ? RenameUnlessPresent(folder, temp_name_, target_name_) : -1;
  kept_other_ = err == EEXIST;
  if (err == EEXIST) {
    ::close(fd);
    Abandon();
    return 0;
  }
  // An old file and the new version change names in one step where the file
  // system can: the old one then waits under the temporary name until the
  // rename is on the disk, to be put back if it cannot get there.
  bool exchanged = false;
  if (err != 0) {
    bool renamed = !FileFaultNow(FileCall::Rename);
    if (renamed && target_exists_) exchanged = ExchangeNames(folder, temp_name_, target_name_) == 0;
    renamed = renamed && (exchanged || ::renameat(folder, temp_name_.c_str(), folder, target_name_.c_str()) == 0);
    if (!renamed) {
      err = errno;
      ::close(fd);
      reason_ = host::Reason(err);
      Abandon();
      return host::DosNumber(err, target_path_);
    }
  }
  // The rename must reach the disk before success is said.
  err = SyncFolder(folder, fd);
  ::close(fd);
  if (err != 0) {
    const bool put_back = exchanged && ExchangeNames(folder, temp_name_, target_name_) == 0;
    reason_text_ = *host::Reason(err) != '\0' ? host::Reason(err) : "the disk failed";
    reason_text_ += put_back ? "; the folder could not be synced, so the old file was put back"
                             : "; the new version took the name, but the folder could not be synced";
    reason_ = reason_text_.c_str();
    if (put_back) {
      Abandon();  // the new version, under the temporary name again
    } else {
      if (exchanged) ::unlinkat(folder, temp_name_.c_str(), 0);
      active_ = false;
      Release();
    }
    return host::DosNumber(err, target_path_);
  }
  // The old file goes only now. A power cut before this leaves it under
  // the temporary name, which the next run clears away.
  if (exchanged) ::unlinkat(folder, temp_name_.c_str(), 0);
  active_ = false;
  Release();
  return 0;
}

// A new version that did not take the file's place is removed, whatever its
// name: left there, a copy cut short by a full disk would keep the disk
// full, and the old file is whole.
void Aside::Abandon() {
  if (active_) ::unlinkat(static_cast<int>(folder_), temp_name_.c_str(), 0);
  active_ = false;
  Release();
}

void Aside::Release() {
  if (folder_ != host::NoFile) ::close(static_cast<int>(folder_));
  folder_ = host::NoFile;
}

}  // namespace file_rules
