// SPDX-License-Identifier: MIT
// The host seam on Windows: handles and the system's error codes, most of
// which are the DOS numbers already.

#include "host.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "dos_error.h"
#include "win_text.h"

namespace host {
namespace {

constexpr int kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, missing from mingw-w64's headers

// One call reads or writes at most this much; the callers go on for the rest.
DWORD Chunk(std::size_t size) { return size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size); }

// Splits a 64-bit file offset into the two 32-bit halves that ReadFile and WriteFile take:
// 0x100000005 becomes OffsetHigh 1 and Offset 5. The other fields stay zero, so no event is
// attached.
OVERLAPPED At(long long offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

// Takes a system error code, not an errno value; FromErrno converts those first. The path matters
// only for ERROR_FILE_NOT_FOUND, where a second look at the disk picks between two DOS numbers.
// That look can overwrite the thread's last error, so callers must fetch the code before calling.
int DosNumber(int err, std::string_view host_path) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND: {
      // 3 when the folder it should be in is missing or not a folder.
      DWORD attributes = ::GetFileAttributesW(Wide(FolderOf(host_path)).c_str());
      bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // A bare name such as "a.txt" has no separator and is always a missing file, whatever the
      // folder check found. "C:\none\a.txt" gives PathNotFound when C:\none does not exist.
      return folder || host_path.find_first_of("\\/") == std::string_view::npos ? dos::FileNotFound
                                                                                : dos::PathNotFound;
    }
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
      return dos::PathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return dos::TooManyOpenFiles;
    case ERROR_INVALID_HANDLE:
      return dos::InvalidHandle;
    case ERROR_INVALID_DRIVE:
      return dos::InvalidDrive;
    case ERROR_NOT_SAME_DEVICE:
      return dos::NotSameDevice;
    case ERROR_NO_MORE_FILES:
      return dos::NoMoreFiles;
    // The ERROR_DISK_FULL that WriteAt and WriteAll return for a write that took no bytes ends up
    // here too.
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
    case kDiskQuotaExceeded:
      return dos::DiskWriteError;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NETNAME_DELETED:
      return dos::DriveNotReady;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
      return dos::HardwareFailure;
    default:
      // Access denied, a sharing or lock violation, a file that exists,
      // and whatever else: the program was refused.
      return dos::AccessDenied;
  }
}

// Takes the same system codes as DosNumber. The strings are literals, so nobody frees them, and a
// code without wording gives an empty string, never null.
const char* Reason(int err) {
  switch (err) {
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_SHARING_VIOLATION: return "in use by another program";
    case ERROR_LOCK_VIOLATION: return "locked by another program";
    case ERROR_WRITE_PROTECT: return "the disk is write-protected";
    case ERROR_FILE_TOO_LARGE: return "file too large";
    case kDiskQuotaExceeded: return "disk quota exceeded";
    case ERROR_UNABLE_TO_REMOVE_REPLACED: return "the old version is in use by another program";
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: return "the new version could not take the file's name";
    default: return "";
  }
}

// Brings C library errors into the system's numbering, so that one DosNumber serves both. Call it
// only after a failure: 0 falls to the default and comes out as ERROR_ACCESS_DENIED.
int FromErrno(int errno_value) {
  switch (errno_value) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOSPC: return ERROR_DISK_FULL;
    case EIO: return ERROR_IO_DEVICE;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EMFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    default: return ERROR_ACCESS_DENIED;
  }
}

// Reads at the given offset rather than at the handle's current position. A result of 0 with done
// less than size is no error; the caller advances both buffer and offset by done before asking
// again.
int ReadAt(File file, void* buffer, std::size_t size, long long offset, std::size_t& done) {
  done = 0;
  OVERLAPPED at = At(offset);
  DWORD n = 0;
  if (!::ReadFile(AsHandle(file), buffer, Chunk(size), &n, &at)) {
    DWORD err = ::GetLastError();
    // With an OVERLAPPED, a read that starts at or past the end fails with ERROR_HANDLE_EOF
    // instead of succeeding with no bytes. It becomes success with done at 0.
    return err == ERROR_HANDLE_EOF ? 0 : static_cast<int>(err);
  }
  done = n;
  return 0;
}

int WriteAt(File file, const void* buffer, std::size_t size, long long offset, std::size_t& done) {
  done = 0;
  OVERLAPPED at = At(offset);
  DWORD n = 0;
  if (!::WriteFile(AsHandle(file), buffer, Chunk(size), &n, &at)) return static_cast<int>(::GetLastError());
  // A write that succeeds but takes nothing would keep a caller's loop going for ever, so it
  // counts as a full disk. A request for zero bytes is still a success.
  if (n == 0 && size > 0) return ERROR_DISK_FULL;
  done = n;
  return 0;
}

// Reads on from the handle's own position, which also suits pipes and consoles, where an offset
// means nothing. For a size above zero, done at 0 with a result of 0 marks the end of the input.
int ReadSome(File file, void* buffer, std::size_t size, std::size_t& done) {
  done = 0;
  DWORD n = 0;
  if (!::ReadFile(AsHandle(file), buffer, Chunk(size), &n, nullptr)) {
    DWORD err = ::GetLastError();
    // The far end of a pipe closed: that is its end.
    return err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF ? 0 : static_cast<int>(err);
  }
  done = n;
  return 0;
}

int WriteAll(File file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!::WriteFile(AsHandle(file), bytes.data(), Chunk(bytes.size()), &n, nullptr)) return static_cast<int>(::GetLastError());
    if (n == 0) return ERROR_DISK_FULL;
    bytes.remove_prefix(n);
  }
  return 0;
}

// Sets the end of the file through the handle without moving its position. A length beyond the
// present end makes the file longer.
int Truncate(File file, long long length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  if (!::SetFileInformationByHandle(AsHandle(file), FileEndOfFileInfo, &end, sizeof end)) {
    return static_cast<int>(::GetLastError());
  }
  return 0;
}

int Sync(File file) { return ::FlushFileBuffers(AsHandle(file)) ? 0 : static_cast<int>(::GetLastError()); }

// On failure the caller's length is left as it was.
int Length(File file, long long& length) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(AsHandle(file), &size)) return static_cast<int>(::GetLastError());
  length = size.QuadPart;
  return 0;
}

int Close(File file) { return ::CloseHandle(AsHandle(file)) ? 0 : static_cast<int>(::GetLastError()); }

File StandardInput() { return AsFile(::GetStdHandle(STD_INPUT_HANDLE)); }
File StandardOutput() { return AsFile(::GetStdHandle(STD_OUTPUT_HANDLE)); }
File StandardError() { return AsFile(::GetStdHandle(STD_ERROR_HANDLE)); }

// The backup flag is what lets CreateFileW open a folder as well as a file. If that open or the
// query after it fails, exists and folder still hold, and volume and id keep the values Entry
// starts with.
Entry Look(const std::string& host_path) {
  Entry entry;
  std::wstring name = Wide(host_path);
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return entry;
  entry.exists = true;
  entry.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The entry itself, a link not followed: its volume and file index.
  HANDLE handle = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info)) {
      entry.volume = info.dwVolumeSerialNumber;
      entry.id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    ::CloseHandle(handle);
  }
  return entry;
}

int Remove(const std::string& host_path) {
  return ::DeleteFileW(Wide(host_path).c_str()) ? 0 : static_cast<int>(::GetLastError());
}

// Without the replace flag, an existing target makes the move fail. Without the copy flag, so does
// moving a file to another volume, which DosNumber reports as NotSameDevice. Write-through holds
// the return until the move has reached the disk.
int Rename(const std::string& from, const std::string& to) {
  return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)
             ? 0
             : static_cast<int>(::GetLastError());
}

void SleepMilliseconds(int milliseconds) {
  // A negative count must not reach the cast: -1 would become 0xFFFFFFFF, which Sleep takes as
  // INFINITE.
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

std::string LocalTimeStamp() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  return text;
}

// The folder is opened once and kept open for the whole run, sharing
// reading and writing but not deletion: while the handle lives, nobody can
// rename or remove the folder. (The handle is never closed: the process's
// end lets it go.)
int HoldCurrentFolder(std::string& reason) {
  HANDLE folder = ::CreateFileW(L".", FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    // The code is fetched before the string is assigned, since an allocation in between could
    // change the thread's last error.
    int err = static_cast<int>(::GetLastError());
    reason = "the current folder cannot be held open";
    return DosNumber(err, ".");
  }
  return 0;
}

// The standard streams carry bytes, never a translation of line ends.
void PrepareProcess() {
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
}

}  // namespace host
