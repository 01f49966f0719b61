// The file rules with Windows' own means: a reparse point (a symbolic link)
// at one of our names is followed only when it belongs to the running user
// or to the administrators; a file with several hard links only when it is
// the running user's own; whole replacement with ReplaceFileW (which keeps
// the old file's permissions) or MoveFileExW, written through; sharing
// modes as DOS had them, and LockFileEx on a byte far past any data as the
// lock between our own programs, so that a reader of the data is never
// stopped by it.

#include "file_rules.h"

#include <aclapi.h>
#include <windows.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "dos_error.h"
#include "file_faults.h"
#include "win_text.h"

namespace file_rules {
namespace {

constexpr const char* kForeignLink = "a symbolic link that belongs to another user; it is not followed";
constexpr const char* kNotRegular = "not a regular file (a folder or a device)";
constexpr const char* kForeignHardLink = "a hard link to a file of another user";
constexpr const char* kLocked = "locked by another program";

// The lock between our programs: one byte far beyond any file's data.
constexpr DWORD kLockOffsetHigh = 0x40000000;

int LastError() { return static_cast<int>(::GetLastError()); }

std::string FolderOf(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return ".";
  return path.substr(0, cut == 2 && path[1] == ':' ? 3 : cut);
}

std::string NameOf(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string Beside(const std::string& path, const std::string& name) {
  std::string folder = FolderOf(path);
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + name;
}

// The running user's SID, for comparing owners.
const std::vector<BYTE>& MySid() {
  static const std::vector<BYTE> sid = [] {
    std::vector<BYTE> bytes;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return bytes;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
      bytes.assign(static_cast<BYTE*>(user->User.Sid),
                   static_cast<BYTE*>(user->User.Sid) + ::GetLengthSid(user->User.Sid));
    }
    ::CloseHandle(token);
    return bytes;
  }();
  return sid;
}

// Windows' root: the administrators and the system itself.
bool IsAdministration(PSID sid) {
  return ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(sid, WinLocalSystemSid);
}

// The owner of an open file or link: the running user, or the administration.
bool TrustedOwner(HANDLE handle, bool administration_too) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::vector<BYTE>& me = MySid();
  bool trusted = owner != nullptr &&
                 ((!me.empty() && ::EqualSid(owner, const_cast<BYTE*>(me.data()))) ||
                  (administration_too && IsAdministration(owner)));
  ::LocalFree(descriptor);
  return trusted;
}

// The running process has the administrators' rights (Windows' root).
bool Elevated() {
  HANDLE token = nullptr;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  bool elevated = false;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    elevated = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
               elevation.TokenIsElevated != 0;
    ::CloseHandle(token);
  }
  return elevated;
}

// Where a host path leads once a trusted link is followed.
struct Target {
  int error = 0;
  std::string path;
  bool exists = false;
  Identity identity;
  const char* reason = "";
};

Target Follow(const std::string& host_path) {
  Target target;
  target.path = host_path;
  // A device (NUL, CON, COM1, and the like) is never one of our files.
  if (host_path.rfind("\\\\.\\", 0) == 0) {
    target.error = dos::AccessDenied;
    target.reason = kNotRegular;
    return target;
  }
  std::wstring name = Wide(host_path);
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return target;  // missing: the open tells the rest
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    HANDLE link = ::CreateFileW(name.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool trusted = link != INVALID_HANDLE_VALUE && TrustedOwner(link, true);
    if (link != INVALID_HANDLE_VALUE) ::CloseHandle(link);
    if (!trusted) {
      target.error = dos::AccessDenied;
      target.reason = kForeignLink;
      return target;
    }
    // Where it leads, as the system follows it.
    HANDLE file = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return target;  // dangling: made where it leads is not known; made here
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = ::GetFinalPathNameByHandleW(file, buffer, MAX_PATH * 4, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ::CloseHandle(file);
    if (n == 0 || n >= MAX_PATH * 4) {
      target.error = dos::AccessDenied;
      return target;
    }
    std::wstring final_path(buffer, n);
    if (final_path.rfind(L"\\\\?\\", 0) == 0) final_path = final_path.substr(4);
    target.path = Narrow(final_path);
    attributes = ::GetFileAttributesW(final_path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return target;
  }
  target.exists = true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    target.error = dos::AccessDenied;
    target.reason = kNotRegular;
  }
  return target;
}

// The checks on what was opened: a file on a disk, with one name unless
// it is the running user's own (and the user is not the administrator).
int CheckOpened(HANDLE handle, Identity& identity, long long& size, const char*& reason) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    reason = kNotRegular;
    return dos::AccessDenied;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return host::DosNumber(LastError(), "");
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    reason = kNotRegular;
    return dos::AccessDenied;
  }
  if (info.nNumberOfLinks > 1 && (Elevated() || !TrustedOwner(handle, false))) {
    reason = kForeignHardLink;
    return dos::AccessDenied;
  }
  identity.volume = info.dwVolumeSerialNumber;
  identity.id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  size = (static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return 0;
}

bool TakeLock(HANDLE handle, Lock lock) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (lock == Lock::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return ::LockFileEx(handle, flags, 0, 1, 0, &at) != 0;
}

}  // namespace

Opened Open(const std::string& host_path, int access, Lock lock, bool wait) {
  Opened result;
  int tries = 0;
  for (;;) {
    Target target = Follow(host_path);
    if (target.error != 0) {
      result.error = target.error;
      result.reason = target.reason;
      return result;
    }
    DWORD rights = (access & AccessMask) == ReadOnly    ? GENERIC_READ
                   : (access & AccessMask) == WriteOnly ? GENERIC_WRITE
                                                        : GENERIC_READ | GENERIC_WRITE;
    // Deny-write as DOS had it: no other program may write the file while
    // it is open (the door's own open then fails, as ours fails while the
    // door writes).
    DWORD share = lock == Lock::Shared ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    DWORD disposition = (access & Create) != 0 ? OPEN_ALWAYS : OPEN_EXISTING;
    HANDLE handle = ::CreateFileW(Wide(target.path).c_str(), rights, share, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      int err = LastError();
      bool conflict = err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
      if (conflict && lock != Lock::None && wait && ++tries < LockRetries) {
        host::SleepMilliseconds(LockRetryPauseMs);
        continue;
      }
      result.error = host::DosNumber(err, target.path);
      result.lock_conflict = conflict && lock != Lock::None;
      result.reason = conflict ? (wait ? "locked by another program; gave up after waiting 10 seconds" : kLocked)
                               : host::Reason(err);
      return result;
    }
    Identity identity;
    long long size = 0;
    int error = CheckOpened(handle, identity, size, result.reason);
    if (error == 0 && lock != Lock::None) {
      while (!TakeLock(handle, lock)) {
        int err = LastError();
        bool conflict = err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING;
        if (!conflict || !wait || ++tries >= LockRetries) {
          error = dos::AccessDenied;
          result.lock_conflict = conflict;
          result.reason = !conflict ? host::Reason(err)
                          : wait    ? "locked by another program; gave up after waiting 10 seconds"
                                    : kLocked;
          break;
        }
        host::SleepMilliseconds(LockRetryPauseMs);
      }
      if (error == 0) {
        // The program that held the lock may have put a new file in the
        // old one's place: work on the file the name leads to now.
        Target now = Follow(host_path);
        host::Entry entry = host::Look(now.path);
        if (now.error != 0) {
          error = now.error;
          result.reason = now.reason;
        } else if (!(entry.exists && entry.volume == identity.volume && entry.id == identity.id)) {
          ::CloseHandle(handle);
          if (++tries < LockRetries) continue;
          result.error = dos::AccessDenied;
          result.reason = "replaced again and again by another program; gave up after waiting 10 seconds";
          return result;
        }
        LARGE_INTEGER now_size{};
        if (error == 0 && ::GetFileSizeEx(handle, &now_size)) size = now_size.QuadPart;
      }
    }
    if (error == 0 && (access & Truncate) != 0) {
      if (int err = host::Truncate(host::File(reinterpret_cast<std::intptr_t>(handle)), 0); err != 0) {
        error = host::DosNumber(err, target.path);
      }
      size = 0;
    }
    if (error != 0) {
      ::CloseHandle(handle);
      result.error = error;
      return result;
    }
    result.file = AsFile(handle);
    result.size = size;
    return result;
  }
}

int Aside::Begin(const std::string& host_path, std::string_view temp_name, host::File& file) {
  Abandon();
  file = host::NoFile;
  reason_ = "";
  Target target = Follow(host_path);
  if (target.error != 0) {
    reason_ = target.reason;
    return target.error;
  }
  target_path_ = target.path;
  target_exists_ = target.exists;
  old_ = target.identity;
  // The replaced file's attributes (hidden, system, archive) go on to the
  // new version; the mode field holds them here.
  if (target.exists) {
    DWORD attributes = ::GetFileAttributesW(Wide(target.path).c_str());
    old_.mode = attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  }
  own_name_ = temp_name.empty();
  std::string name = own_name_ ? NameOf(target_path_) + "." + std::to_string(::GetCurrentProcessId()) + ".tmp"
                               : std::string(temp_name);
  temp_ = Beside(target_path_, name);
  std::wstring temp = Wide(temp_);
  // Whatever stands at the temporary name goes: an old copy of ours, or
  // something planted there (a link goes as a link).
  DWORD attributes = ::GetFileAttributesW(temp.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      reason_ = kNotRegular;
      return dos::AccessDenied;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(temp.c_str())
                                                                : ::DeleteFileW(temp.c_str());
    if (!removed && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
      int err = LastError();
      reason_ = host::Reason(err);
      return host::DosNumber(err, temp_);
    }
  }
  // Nobody else may open it while it is written.
  HANDLE handle = ::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    int err = LastError();
    reason_ = host::Reason(err);
    return err == ERROR_FILE_EXISTS ? dos::AccessDenied : host::DosNumber(err, temp_);
  }
  file = AsFile(handle);
  active_ = true;
  return 0;
}

int Aside::Commit(host::File file, bool keep_if_appeared) {
  HANDLE handle = AsHandle(file);
  if (!active_) {
    if (file != host::NoFile) ::CloseHandle(handle);
    return dos::FileNotOpen;
  }
  int error = 0;
  int err = FileFaultNow(FileCall::Sync) ? host::FromErrno(errno) : host::Sync(file);
  if (err != 0) {
    error = host::DosNumber(err, temp_);
    reason_ = host::Reason(err);
  }
  ::CloseHandle(handle);
  if (error != 0) {
    Abandon();
    return error;
  }
  std::wstring temp = Wide(temp_);
  std::wstring target = Wide(target_path_);
  if (FileFaultNow(FileCall::Rename)) {
    err = host::FromErrno(errno);
  } else if (!target_exists_ && keep_if_appeared) {
    // The new file appears, complete, unless another program made one
    // meanwhile, which is then kept.
    err = ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : LastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
      ::DeleteFileW(temp.c_str());
      err = 0;
    }
  } else {
    // The replaced file's permissions and attributes stay with its name.
    err = 0;
    if (!target_exists_ ||
        !::ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      err = ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                ? 0
                : LastError();
    }
  }
  if (err != 0) {
    error = host::DosNumber(err, target_path_);
    reason_ = host::Reason(err);
    Abandon();
    return error;
  }
  active_ = false;
  if (target_exists_ && old_.mode != 0) ::SetFileAttributesW(target.c_str(), old_.mode);
  return 0;
}

void Aside::Abandon() {
  if (active_ && own_name_) ::DeleteFileW(Wide(temp_).c_str());
  active_ = false;
}

}  // namespace file_rules
