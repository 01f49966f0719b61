// SPDX-License-Identifier: MIT
#include "dos_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "dos_error.h"
#include "file_faults.h"
#include "held_folder.h"
#include "host.h"
#include "text.h"

namespace {

int ErrnoToDos(int err, std::string_view host_path);

bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

bool IsHostPath(std::string_view path) { return !path.empty() && path[0] == '/'; }

bool HasDrivePrefix(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  char c = path[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

// The current directory, however long; empty when it cannot be had (it was
// removed, or a folder on the way is unreadable).
std::string CurrentHostDir() {
  std::string buffer(PATH_MAX, '\0');
  while (true) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// Every look at a name goes through the held folder: a relative path starts
// there, an absolute one where it says.
int LookAt(const std::string& path, struct stat& info) {
  return ::fstatat(HeldFolder(), path.c_str(), &info, AT_SYMLINK_NOFOLLOW);
}

// "." is the held folder itself: a name in it is just the name.
std::string AppendComponent(const std::string& folder, std::string_view name) {
  if (folder == ".") return std::string(name);
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::vector<std::string> Split(std::string_view path, bool dos) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (dos ? IsDosSeparator(c) : c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string result(real);
  std::free(real);
  return result;
}

// A drive letter's folder: `root` as configured, made absolute and tidied,
// is what paths on the drive are built on; `real` (empty when the folder does
// not exist) is what the current directory is compared with, since getcwd
// gives a path with every link resolved.
struct Mapping {
  std::string root;
  std::string real;
};

std::optional<Mapping> LookUpDrive(char letter, const std::string& cwd) {
  std::string variable = "MELO_DRIVE_";
  variable += UpCase(letter);
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::string configured = value;
  if (configured[0] != '/') configured = AppendComponent(cwd, configured);
  // Empty and "." components say nothing; ".." is left to the file system.
  std::string root;
  for (const std::string& part : Split(configured, false)) {
    if (part == ".") continue;
    root += '/';
    root += part;
  }
  if (root.empty()) root.push_back('/');
  return Mapping{root, RealPath(root)};
}

// The components of `cwd` below `real`, when cwd lies in it (a prefix that
// ends at a component boundary: /srv/bbs does not hold /srv/bbs2).
std::optional<std::vector<std::string>> PartsBelow(const std::string& real, const std::string& cwd) {
  if (real.empty() || cwd.compare(0, real.size(), real) != 0) return std::nullopt;
  if (real != "/" && cwd.size() > real.size() && cwd[real.size()] != '/') return std::nullopt;
  return Split(std::string_view(cwd).substr(real.size()), false);
}

// The drive that holds the current directory. Mapped folders may nest (C: on
// /srv, D: on /srv/bbs); the deepest one describes the place most closely,
// and on a tie the earlier letter wins.
struct CurrentDrive {
  char letter;
  Mapping mapping;
  std::vector<std::string> below;
};

std::optional<CurrentDrive> FindCurrentDrive(const std::string& cwd) {
  std::optional<CurrentDrive> best;
  if (cwd.empty()) return best;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::optional<Mapping> mapping = LookUpDrive(letter, cwd);
    if (!mapping) continue;
    std::optional<std::vector<std::string>> below = PartsBelow(mapping->real, cwd);
    if (!below) continue;
    if (!best || mapping->real.size() > best->mapping.real.size()) {
      best = CurrentDrive{letter, *mapping, *below};
    }
  }
  return best;
}

// The name of the entry in `folder` that `name` stands for: the entry of
// exactly that name, else the first case-insensitive match in byte order (so
// the choice does not depend on the order the directory happens to list).
// On a disk that ignores letter case the name itself may be found under
// another spelling: the spelling stored is the one given back. Sets `error`
// (an errno) when the folder could not be read through.
std::optional<std::string> FindEntry(const std::string& folder, const std::string& name, int& error) {
  error = 0;
  struct stat info;
  const bool exists = LookAt(AppendComponent(folder, name), info) == 0;
  if (exists) {
    // On a disk that tells letter case apart, a name found is stored as
    // typed; only a disk that finds it in any case needs the listing.
    std::string flipped = name;
    for (char& c : flipped) c = c >= 'a' && c <= 'z' ? UpCase(c) : AsciiLower(c);
    struct stat other;
    if (flipped == name || LookAt(AppendComponent(folder, flipped), other) != 0 ||
        other.st_dev != info.st_dev || other.st_ino != info.st_ino) {
      return name;
    }
  }
  std::vector<std::string> names;
  int err = host::ListFolder(folder, names);
  if (err != 0 && names.empty() && (err == EACCES || err == EPERM)) {
    // A folder that may be entered but not listed: the name can still be
    // found as typed, or in the two spellings DOS programs and their users
    // write.
    if (exists) return name;
    for (const std::string& spelling : {UpperCase(name), LowerAscii(name)}) {
      if (LookAt(AppendComponent(folder, spelling), info) == 0) return spelling;
    }
    return std::nullopt;
  }
  if (err != 0) {
    error = err;
    return std::nullopt;
  }
  std::optional<std::string> best;
  for (const std::string& candidate : names) {
    if (candidate == name) return name;
    if (SameLettersIgnoringCase(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  if (!best && exists) return name;  // there, though the listing did not show it
  return best;
}

struct Component {
  std::string name;
  bool given;  // from the caller's path, so its case is still to be matched
};

// Builds the host path, matching each given component against its folder.
// Once a component names nothing, there is no folder to look into, and the
// rest stays as written. A folder that could not be read through is an
// error (its DOS number in `error`).
std::string MatchComponents(const std::string& root, const std::vector<Component>& parts, int& error) {
  std::string path = root;
  bool exists = true;
  error = 0;
  for (const Component& part : parts) {
    std::string name = part.name;
    if (part.given && exists && name != "." && name != "..") {
      int err = 0;
      std::optional<std::string> found = FindEntry(path, name, err);
      if (err != 0) {
        error = ErrnoToDos(err, path);
        return {};
      }
      if (found) {
        name = *found;
      } else {
        exists = false;
      }
    }
    path = AppendComponent(path, name);
  }
  return path;
}

// A folder that is not there is a path error even when only its last
// component is missing: there is no file to find in a change of folder.
int ChangeFailure(int err, const std::string& host_path) {
  if (err == ENOENT || err == ENOTDIR) return dos::PathNotFound;
  return ErrnoToDos(err, host_path);
}

// With the run's folder held, the new current directory is held in its
// place: opened from the old one, entered by its descriptor.
int ChangeToFolder(const std::string& host_path) {
  if (!FolderHeld()) return ::chdir(host_path.c_str()) == 0 ? 0 : ChangeFailure(errno, host_path);
  int fd = ::openat(HeldFolder(), host_path.c_str(), kHoldFolderFlags);
  if (fd < 0) return ChangeFailure(errno, host_path);
  if (::fchdir(fd) != 0) {
    int err = errno;
    ::close(fd);
    return ChangeFailure(err, host_path);
  }
  ReplaceHeldFolder(fd);
  return 0;
}

}  // namespace

HostPath ResolvePath(std::string_view path) {
  if (IsHostPath(path)) {
    std::vector<Component> parts;
    for (std::string& part : Split(path, false)) parts.push_back({std::move(part), true});
    int error = 0;
    std::string matched = MatchComponents("/", parts, error);
    return {error, matched};
  }
  std::string cwd = CurrentHostDir();

  // A DOS path is a base (a root and the components below it that already
  // exist) and the caller's components folded onto it.
  std::string root = "/";
  std::vector<std::string> below;
  std::string_view rest = path;
  if (HasDrivePrefix(path)) {
    std::optional<Mapping> mapping = LookUpDrive(path[0], cwd);
    if (!mapping) return {dos::InvalidDrive, {}};
    rest.remove_prefix(2);
    root = mapping->root;
    bool from_root = !rest.empty() && IsDosSeparator(rest[0]);
    if (!from_root && !cwd.empty()) {
      // Drive-relative: the current directory when it lies in the drive.
      // This holds also when a deeper drive is the current one, as the same
      // place can be reached through either.
      below = PartsBelow(mapping->real, cwd).value_or(std::vector<std::string>{});
    }
  } else if (!rest.empty() && IsDosSeparator(rest[0])) {
    std::optional<CurrentDrive> current = FindCurrentDrive(cwd);
    if (current) root = current->mapping.root;
  } else {
    // From the current directory: the host path stays relative, so that it
    // is reached through the held folder, unless ".." climbs out of it.
    std::vector<Component> parts;
    std::size_t climbs = 0;
    for (std::string& part : Split(rest, true)) {
      if (part == ".") continue;
      if (part == "..") {
        if (!parts.empty()) {
          parts.pop_back();
        } else {
          ++climbs;
        }
        continue;
      }
      parts.push_back({std::move(part), true});
    }
    if (climbs > 0) {
      if (cwd.empty()) return {dos::PathNotFound, {}};
      std::optional<CurrentDrive> current = FindCurrentDrive(cwd);
      std::vector<std::string> above = current ? current->below : Split(cwd, false);
      // Never above the root of the drive (or of the host).
      if (climbs > above.size()) climbs = above.size();
    }
    std::string base = climbs > 0 ? ".." : ".";
    for (std::size_t i = 1; i < climbs; ++i) base += "/..";
    int error = 0;
    std::string matched = MatchComponents(base, parts, error);
    return {error, matched};
  }

  std::vector<Component> parts;
  parts.reserve(below.size());
  for (std::string& part : below) parts.push_back({std::move(part), false});
  // "." and ".." fold lexically, as DOS has no links to make that wrong;
  // ".." at the root stays at the root, so nothing climbs out of a drive.
  for (std::string& part : Split(rest, true)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back({std::move(part), true});
  }
  int error = 0;
  std::string matched = MatchComponents(root, parts, error);
  return {error, matched};
}

// On a 32-bit host a large inode number or offset fails the read of a
// folder: that is an error like any other, never the folder's end.
int host::ListFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  int fd = ::openat(HeldFolder(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int err = errno;
    ::close(fd);
    return err;
  }
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = FileFaultNow(FileCall::ListFolder) ? nullptr : ::readdir(dir);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return err;
}

int host::DosNumber(int err, std::string_view host_path) { return ErrnoToDos(err, host_path); }

namespace {

int ErrnoToDos(int err, std::string_view host_path) {
  switch (err) {
    case ENOENT: {
      // 2 when only the last component is missing, 3 when the folder it
      // should be in is missing or is not a folder.
      std::string path(host_path);
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      std::size_t cut = path.rfind('/');
      std::string parent = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
      struct stat info;
      bool folder = ::fstatat(HeldFolder(), parent.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
      return folder ? dos::FileNotFound : dos::PathNotFound;
    }
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return dos::PathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::TooManyOpenFiles;
    case EBADF:
      return dos::InvalidHandle;
    case EXDEV:
      return dos::NotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos::DiskWriteError;
    case EIO:
      return dos::HardwareFailure;
    case ENXIO:
    case ENODEV:
      return dos::DriveNotReady;
    default:
      // EACCES, EPERM, EROFS, EISDIR, ETXTBSY, EBUSY, EEXIST, ENOTEMPTY and
      // whatever else: the program was refused.
      return dos::AccessDenied;
  }
}

}  // namespace

std::string ShownHostPath(const std::string& host_path) {
  if (host_path.empty() || IsHostPath(host_path) || host_path == "-") return host_path;
  std::string cwd = CurrentHostDir();
  if (cwd.empty()) return host_path;
  return host_path == "." ? cwd : AppendComponent(cwd, host_path);
}

std::size_t NameStart(std::string_view path) {
  std::size_t cut = IsHostPath(path) ? path.rfind('/') : path.find_last_of("\\/");
  return cut != std::string_view::npos ? cut + 1 : HasDrivePrefix(path) ? 2 : 0;
}

std::string GetCurrentDir() {
  std::string cwd = CurrentHostDir();
  std::optional<CurrentDrive> current = FindCurrentDrive(cwd);
  if (!current) return cwd;
  std::string dos_path{current->letter, ':', '\\'};
  for (std::size_t i = 0; i < current->below.size(); ++i) {
    if (i > 0) dos_path += '\\';
    dos_path += current->below[i];
  }
  return dos_path;
}

int ChangeDir(std::string_view path) {
  if (path.empty()) return 0;
  // "D:" alone resolves to the current directory when that lies in D and
  // to D's root otherwise, which is just what changing to D does.
  HostPath target = ResolvePath(path);
  if (target.error != 0) return target.error;
  return ChangeToFolder(target.path);
}

SavedDirectory::SavedDirectory() {
  // A handle for going back only: no read permission on the folder needed.
  handle_ = ::openat(HeldFolder(), ".", kHoldFolderFlags);
  if (handle_ < 0) {
    handle_ = host::NoFile;
    open_error_ = ErrnoToDos(errno, ".");
  }
}

SavedDirectory::~SavedDirectory() {
  if (handle_ != host::NoFile) ::close(static_cast<int>(handle_));
}

int SavedDirectory::Restore() const {
  if (handle_ == host::NoFile) return open_error_;
  // The held folder follows, as a descriptor of its own, taken first: the
  // run's files are never reached through a folder that is not current.
  int held = FolderHeld() ? ::fcntl(static_cast<int>(handle_), F_DUPFD_CLOEXEC, 0) : -1;
  if (FolderHeld() && held < 0) return ErrnoToDos(errno, ".");
  if (::fchdir(static_cast<int>(handle_)) != 0) {
    int err = errno;
    if (held >= 0) ::close(held);
    return ErrnoToDos(err, ".");
  }
  if (held >= 0) ReplaceHeldFolder(held);
  return 0;
}
