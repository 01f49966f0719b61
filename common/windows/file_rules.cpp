// SPDX-License-Identifier: MIT
// The file rules with Windows' own means: a reparse point (a symbolic link)
// at one of our names is followed only when it belongs to the running user
// or to the administrators; a file with several hard links only when it is
// the running user's own; whole replacement by one rename (POSIX semantics
// where the system has them, else MoveFileExW or ReplaceFileW), written
// through, over a read-only file too (the new version is read-only in its
// turn), waiting as for a lock while a reader that does not share deletion
// holds the file; sharing modes as DOS had them, and LockFileEx on a byte
// far past any data as the lock between our own programs, so that a reader
// of the data is never stopped by it.

#include "file_rules.h"

#include <aclapi.h>
#include <windows.h>

#include <restartmanager.h>

#include <winioctl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dos_error.h"
#include "file_faults.h"
#include "win_text.h"

namespace file_rules {
namespace {

constexpr const char* kForeignLink = ForeignLink;
constexpr const char* kNotRegular = "not a regular file (a folder or a device)";
constexpr const char* kForeignHardLink = "a hard link to a file of another user";
constexpr const char* kLocked = "locked by another program";

// The lock between our programs: one byte far beyond any file's data.
constexpr DWORD kLockOffsetHigh = 0x40000000;

int LastError() { return static_cast<int>(::GetLastError()); }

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

// Where a host path leads once trusted links are followed.
struct Target {
  int error = 0;
  std::string path;
  bool exists = false;
  const char* reason = "";
};

constexpr int kMaxLinks = 40;

// A reparse point that names another file or folder: a symbolic link or a
// junction. Others (a cloud placeholder, a deduplicated file) are the file
// itself.
bool IsLinkTag(DWORD tag) { return IsReparseTagNameSurrogate(tag) != 0; }

// The reparse data of a symbolic link or a junction, as the system keeps it.
struct LinkData {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};
constexpr ULONG kSymlinkRelative = 1;

// A path the system gives in its own form, as a DOS path: "\\?\C:\x" and
// "\??\C:\x" as "C:\x", "\\?\UNC\server\share" and "\??\UNC\..." as
// "\\server\share"; empty for any other form (a volume GUID, a device).
std::wstring DosFormOf(std::wstring path) {
  for (const wchar_t* prefix : {L"\\\\?\\", L"\\??\\"}) {
    if (path.rfind(prefix, 0) != 0) continue;
    path = path.substr(4);
    if (path.rfind(L"UNC\\", 0) == 0) return L"\\\\" + path.substr(4);
    bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\' &&
                 ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    return drive ? path : std::wstring();
  }
  return path;
}

// Where the link at `path`, open as `link`, leads: a whole path, or empty
// when it cannot be read or names no file of a drive or share.
std::string LinkTarget(HANDLE link, const std::string& path) {
  std::vector<BYTE> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD n = 0;
  if (!::DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &n, nullptr) ||
      n < sizeof(LinkData)) {
    return {};
  }
  LinkData head;
  std::memcpy(&head, buffer.data(), sizeof head);
  std::size_t names = sizeof head;  // a junction's names follow at once
  ULONG flags = 0;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    if (n < sizeof head + sizeof flags) return {};
    std::memcpy(&flags, buffer.data() + sizeof head, sizeof flags);
    names += sizeof flags;
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return {};
  }
  auto name_at = [&](USHORT offset, USHORT length) -> std::wstring {
    if (names + offset + length > n) return {};
    std::wstring text(length / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), buffer.data() + names + offset, length);
    return text;
  };
  std::wstring to = name_at(head.substitute_offset, head.substitute_length);
  if ((flags & kSymlinkRelative) != 0) {
    std::string folder = FolderOf(path);
    if (folder.back() != '\\') folder += '\\';
    std::wstring whole = Wide(folder) + to;
    std::wstring full(MAX_PATH * 4, L'\0');
    DWORD length = ::GetFullPathNameW(whole.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return {};
    full.resize(length);
    return Narrow(full);
  }
  std::wstring dos = DosFormOf(to);
  return dos.empty() ? std::string() : Narrow(dos);
}

// Follows a chain of links one at a time, as the POSIX side does: each one
// must belong to the running user or to the administrators; the path it
// ends at is what is opened (without following a link) and replaced.
Target Follow(const std::string& host_path, int access = 0) {
  Target target;
  target.path = host_path;
  for (int links = 0;; ++links) {
    // A device (NUL, CON, COM1, and the like) is never one of our files;
    // the printer may name one (\\.\LPT1), which Windows keeps for the
    // administrators to set up.
    if ((access & Device) != 0 && target.path.rfind("\\\\.\\", 0) == 0) {
      target.exists = true;
      return target;
    }
    if (target.path.rfind("\\\\.\\", 0) == 0 || target.path.rfind("\\\\?\\", 0) == 0) {
      target.error = dos::AccessDenied;
      target.reason = kNotRegular;
      return target;
    }
    std::wstring name = Wide(target.path);
    DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return target;  // missing: creating it makes it here
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      HANDLE link = ::CreateFileW(name.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (link == INVALID_HANDLE_VALUE) {
        target.error = dos::AccessDenied;
        return target;
      }
      FILE_ATTRIBUTE_TAG_INFO tag{};
      bool is_link = !::GetFileInformationByHandleEx(link, FileAttributeTagInfo, &tag, sizeof tag) ||
                     IsLinkTag(tag.ReparseTag);
      if (is_link) {
        std::string next;
        if (!TrustedOwner(link, true) || links == kMaxLinks) {
          target.error = dos::AccessDenied;
          target.reason = links == kMaxLinks ? "too many symbolic links" : kForeignLink;
        } else if ((next = LinkTarget(link, target.path)).empty()) {
          target.error = dos::AccessDenied;
          target.reason = "a link whose target cannot be read";
        }
        ::CloseHandle(link);
        if (target.error != 0) return target;
        target.path = next;
        continue;
      }
      ::CloseHandle(link);
    }
    target.exists = true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      target.error = dos::AccessDenied;
      target.reason = kNotRegular;
    }
    return target;
  }
}

// The checks on what was opened: a file on a disk, with one name unless
// it is the running user's own (and the user is not the administrator).
int CheckOpened(HANDLE handle, Identity& identity, long long& size, const char*& reason, int access = 0) {
  const DWORD type = ::GetFileType(handle);
  if ((access & Device) != 0 && (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE)) {
    size = 0;
    return 0;
  }
  if (type != FILE_TYPE_DISK) {
    reason = kNotRegular;
    return dos::AccessDenied;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return host::DosNumber(LastError(), "");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = kNotRegular;
    return dos::AccessDenied;
  }
  // A link put in the name's place since it was followed is refused, as the
  // name itself would have been.
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) || IsLinkTag(tag.ReparseTag))) {
    reason = kForeignLink;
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

// The header hides it below Windows 10 1607's version number.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The replaced file's permissions (its DACL, protected or inheriting as it
// was) and its hidden, system and archive attributes onto the new version,
// still open, before it takes the name: the rename is then the one step.
DWORD CarryOver(HANDLE temp, const std::wstring& target, DWORD attributes) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD err = ::GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &dacl, nullptr, &descriptor);
  if (err == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                 : UNPROTECTED_DACL_SECURITY_INFORMATION);
    err = ::SetSecurityInfo(temp, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    ::LocalFree(descriptor);
  }
  if (err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION) err = 0;  // a disk without permissions
  if (err == 0 && attributes != 0) {
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = attributes;
    if (!::SetFileInformationByHandle(temp, FileBasicInfo, &basic, sizeof basic)) err = ::GetLastError();
  }
  return err;
}

// The attributes of a file that a new version takes over: hidden, system
// and archive.
DWORD CarriedAttributes(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
}

bool NoPosixRename(DWORD err) {
  return err == ERROR_INVALID_PARAMETER || err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION ||
         err == ERROR_CALL_NOT_IMPLEMENTED;
}

// `from` over `to` in one rename. With POSIX semantics (Windows 10 1607
// and later, on NTFS) a file others hold open, sharing deletion, is
// replaced too; elsewhere (FAT, Wine) a replacing move, which an open
// file refuses.
DWORD RenameOver(const std::wstring& from, const std::wstring& to, bool posix) {
  if (!posix) {
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : ::GetLastError();
  }
  HANDLE handle = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));  // zeros: ends in NUL
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, to.data(), info->FileNameLength);
  DWORD err = ::SetFileInformationByHandle(handle, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size()))
                  ? 0
                  : ::GetLastError();
  ::CloseHandle(handle);
  if (NoPosixRename(err)) return RenameOver(from, to, false);
  return err;
}

// The programs that hold a file open, as the system's restart manager
// names them: "BBS (process 1234)", several joined by commas; empty when
// it cannot tell. A name is another program's text, so a control
// character in it shows as "?".
std::string HoldersOf(const std::wstring& path) {
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (::RmStartSession(&session, 0, key) != ERROR_SUCCESS) return {};
  std::string names;
  LPCWSTR files[] = {path.c_str()};
  if (::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
    std::vector<RM_PROCESS_INFO> found(4);
    UINT needed = 0;
    UINT count = static_cast<UINT>(found.size());
    DWORD reasons = 0;
    DWORD err = ::RmGetList(session, &needed, &count, found.data(), &reasons);
    if (err == ERROR_MORE_DATA) {
      found.resize(needed);
      count = needed;
      err = ::RmGetList(session, &needed, &count, found.data(), &reasons);
    }
    for (UINT k = 0; err == ERROR_SUCCESS && k < count && k < found.size(); ++k) {
      std::wstring name = found[k].strAppName;
      for (wchar_t& c : name) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = L'?';
      }
      if (!names.empty()) names += ", ";
      names += Narrow(name) + " (process " + std::to_string(found[k].Process.dwProcessId) + ")";
    }
  }
  ::RmEndSession(session);
  return names;
}

// The file just renamed to `path`, flushed with its name: 0, or the error.
// A file that may not be opened for writing (read-only) is flushed through
// its folder instead.
DWORD FlushRenamed(const std::wstring& path) {
  if (FileFaultNow(FileCall::SyncFolder)) return static_cast<DWORD>(host::FromErrno(errno));
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const std::size_t cut = path.find_last_of(L"\\/");
    const std::wstring folder = cut == std::wstring::npos || cut == 0 ? std::wstring(L".") : path.substr(0, cut);
    handle = ::CreateFileW(folder.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;  // nothing of ours to flush it through: the system's own write-back
  }
  const DWORD err = ::FlushFileBuffers(handle) ? 0 : ::GetLastError();
  ::CloseHandle(handle);
  return err;
}

// The temporary files that runs gone since left beside the file at
// `path`: "<name>.<pid>.tmp", whose process is no longer there. A run cut
// short leaves one (a whole library, for SONGS.BAK); they are removed so
// that they never fill the disk over time. A live run's file is kept (and
// is open without sharing, so it could not go anyway).
void RemoveLeftovers(const std::string& path) {
  const std::string name = NameOf(path);
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(Wide(Beside(path, name + ".*.tmp")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> gone;
  do {
    const std::string candidate = Narrow(found.cFileName);
    if (candidate.size() < name.size() + 6 || candidate.compare(candidate.size() - 4, 4, ".tmp") != 0) continue;
    const std::string digits = candidate.substr(name.size() + 1, candidate.size() - name.size() - 5);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<DWORD>(std::stoul(digits));
    if (pid == ::GetCurrentProcessId()) continue;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process != nullptr) {
      ::CloseHandle(process);
      continue;
    }
    if (::GetLastError() == ERROR_INVALID_PARAMETER) gone.push_back(candidate);  // no such process
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  for (const std::string& leftover : gone) ::DeleteFileW(Wide(Beside(path, leftover)).c_str());
}

bool HeldOpen(int err) { return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION; }

// Whether every program that holds the file open lets it be deleted (or
// none holds it): only then can a replacement in steps take its name.
bool DeletionShared(const std::wstring& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() != ERROR_SHARING_VIOLATION;
  ::CloseHandle(handle);
  return true;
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
    Target target = Follow(host_path, access);
    if (target.error != 0) {
      result.error = target.error;
      result.reason = target.reason;
      return result;
    }
    DWORD rights = (access & AccessMask) == ReadOnly    ? GENERIC_READ
                   : (access & Append) != 0             ? FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE
                   : (access & AccessMask) == WriteOnly ? GENERIC_WRITE
                                                        : GENERIC_READ | GENERIC_WRITE;
    // With a lock, deny-write as DOS had it: no other program may write the
    // file while it is open (the door's own open then fails, as ours fails
    // while the door writes). A file being changed may still be read, and
    // replaced by the program that changes it.
    DWORD share = lock == Lock::Shared      ? FILE_SHARE_READ
                  : lock == Lock::Exclusive ? FILE_SHARE_READ | FILE_SHARE_DELETE
                                            : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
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
      result.lock_conflict = conflict;  // another program's lock or sharing, whatever ours
      result.reason = conflict ? (wait ? "locked by another program; gave up after waiting 10 seconds" : kLocked)
                               : host::Reason(err);
      return result;
    }
    Identity identity;
    long long size = 0;
    int error = CheckOpened(handle, identity, size, result.reason, access);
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
    result.device = ::GetFileType(handle) != FILE_TYPE_DISK;
    result.size = size;
    result.volume = identity.volume;
    result.id = identity.id;
    return result;
  }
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
  old_ = Identity{};
  // The replaced file's attributes (hidden, system, archive) go on to the
  // new version; the mode field holds them here.
  if (target.exists) old_.mode = CarriedAttributes(target.path);
  own_name_ = temp_name.empty();
  std::string name = own_name_ ? NameOf(target_path_) + "." + std::to_string(::GetCurrentProcessId()) + ".tmp"
                               : std::string(temp_name);
  temp_ = Beside(target_path_, name);
  RemoveLeftovers(target_path_);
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
  HANDLE handle = ::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    int err = LastError();
    // Refused when it is made: the folder's fault, not the file's.
    reason_ = err == ERROR_ACCESS_DENIED
                  ? "the folder it is in may not be written (a new file, or a new version of one, is made there)"
                  : host::Reason(err);
    return err == ERROR_FILE_EXISTS ? dos::AccessDenied : host::DosNumber(err, temp_);
  }
  file = AsFile(handle);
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
  like_ = Identity{};
  like_.mode = CarriedAttributes(target.path);
  like_path_ = target.path;
  like_given_ = true;
  return 0;
}

int Aside::Commit(host::File file, bool keep_if_appeared, host::File* held) {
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
  if (error == 0 && (like_given_ || target_exists_)) {
    const std::string& from = like_given_ ? like_path_ : target_path_;
    if (DWORD carried = CarryOver(handle, Wide(from), like_given_ ? like_.mode : old_.mode); carried != 0) {
      error = host::DosNumber(static_cast<int>(carried), temp_);
      reason_ = host::Reason(static_cast<int>(carried));
    }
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
      kept_other_ = true;
      err = 0;
    }
  } else if (!target_exists_) {
    err = ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : LastError();
  } else {
    // One rename: at every moment the name holds the old file or the new
    // one (a replacement in several steps, as ReplaceFileW is on some
    // hosts, can leave it holding neither). The permissions and attributes
    // went on to the new version before it was closed; a read-only file is
    // replaced as on POSIX, and the new version is read-only in its turn.
    const DWORD old_attributes = ::GetFileAttributesW(target.c_str());
    const std::wstring from = like_given_ ? Wide(like_path_) : target;
    const DWORD from_attributes = like_given_ ? ::GetFileAttributesW(from.c_str()) : old_attributes;
    const bool read_only = old_attributes != INVALID_FILE_ATTRIBUTES && (old_attributes & FILE_ATTRIBUTE_READONLY) != 0;
    const bool keep_read_only =
        from_attributes != INVALID_FILE_ATTRIBUTES && (from_attributes & FILE_ATTRIBUTE_READONLY) != 0;
    auto writable = [](DWORD attributes) {
      attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
      return attributes == 0 ? static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL) : attributes;
    };
    // The read-only attribute is off only for each attempt, and back on
    // when it fails.
    auto attempt = [&](auto replace) {
      if (read_only) ::SetFileAttributesW(target.c_str(), writable(old_attributes));
      const int result = replace();
      if (result != 0 && read_only) ::SetFileAttributesW(target.c_str(), old_attributes);
      return result;
    };
    auto rename = [&] { return static_cast<int>(RenameOver(temp, target, true)); };
    // A reader that shares deletion (as most do) lets the name be renamed
    // over at once. One that does not is waited for as a lock is, with our
    // own handle and its lock kept all the while (no other session of ours
    // changes the file meanwhile), then the run gives up and names it.
    bool waited_out = false;
    for (int tries = 1;; ++tries) {
      err = attempt(rename);
      if (!HeldOpen(err)) break;
      if (!DeletionShared(target)) {
        if (tries < LockRetries) {
          host::SleepMilliseconds(LockRetryPauseMs);
          continue;
        }
        waited_out = true;
        break;
      }
      // Every holder shares deletion, or none holds it and the system
      // refuses for another reason.
      if (held != nullptr && *held != host::NoFile) {
        // A host that will not rename over an open file, ours included: our
        // own handle (and its lock) goes just before the rename. In that
        // moment another program could write the old file and lose its
        // write to the new one; a host with POSIX renames never gets here.
        host::Close(*held);
        *held = host::NoFile;
        err = attempt(rename);
      }
      if (HeldOpen(err)) {
        // A host that renames only over closed files, the file open in a
        // program that shares its deletion (a session listing it): the
        // replacement in steps, which that reader does not stop. Only here
        // can a kill in the middle leave the new version under its
        // temporary name.
        err = attempt([&] {
          return ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                nullptr)
                     ? 0
                     : LastError();
        });
        if (err == ERROR_UNABLE_TO_MOVE_REPLACEMENT || err == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
          // The old file is gone already and the new one did not take its
          // name: the new one stays under its temporary name, for the sysop.
          error = host::DosNumber(err, target_path_);
          reason_ = "the new version could not take the file's name; it is kept beside it";
          active_ = false;
          return error;
        }
      }
      break;
    }
    if (err == 0 && keep_read_only) {
      const DWORD now = ::GetFileAttributesW(target.c_str());
      if (now != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(target.c_str(), now | FILE_ATTRIBUTE_READONLY);
    }
    if (waited_out) {
      const std::string holders = HoldersOf(target);
      error = host::DosNumber(err, target_path_);
      reason_text_ = "open in " + (holders.empty() ? std::string("another program") : holders) +
                     ", which does not let it be replaced; gave up after waiting 10 seconds, and it is left as it was";
      reason_ = reason_text_.c_str();
      Abandon();
      return error;
    }
  }
  if (err != 0) {
    error = host::DosNumber(err, target_path_);
    reason_ = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION
                  ? "the file is open in another program, or read-only; it is left as it was"
                  : host::Reason(err);
    Abandon();
    return error;
  }
  active_ = false;
  // The rename by handle is not written through: the new name reaches the
  // disk with a flush of the renamed file before success is said.
  if (DWORD flushed = FlushRenamed(target); flushed != 0) {
    reason_text_ = std::string(host::Reason(static_cast<int>(flushed))) +
                   "; the new version took the name, but it could not be flushed to the disk";
    reason_ = reason_text_.c_str();
    return host::DosNumber(static_cast<int>(flushed), target_path_);
  }
  return 0;
}

int SyncFolderOf(const std::string&, host::File file) {
  // The file's own flush takes its new entry with it on this host.
  return ::FlushFileBuffers(AsHandle(file)) ? 0 : host::DosNumber(static_cast<int>(::GetLastError()), "");
}

void Aside::Abandon() {
  if (active_) ::DeleteFileW(Wide(temp_).c_str());
  active_ = false;
}

void Aside::Release() {}

}  // namespace file_rules
