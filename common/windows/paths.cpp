// SPDX-License-Identifier: MIT
// DOS names and paths on Windows: drive letters, the current directory of
// each drive and a disk that ignores letter case are the system's own. A
// MELO_DRIVE_<letter> that is set still maps its drive to a folder, as on
// POSIX.

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "dos_error.h"
#include "dos_paths.h"
#include "file_faults.h"
#include "host.h"
#include "text.h"
#include "win_text.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrivePrefix(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  char c = path[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The whole path the system makes of one: "." and ".." folded, the drive's
// current directory filled in. Empty when it cannot.
std::string FullPath(const std::string& path) {
  std::wstring wide = Wide(path.empty() ? "." : path);
  DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return {};
  full.resize(n);
  return Narrow(full);
}

std::string CurrentHostDir() {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring cwd(n, L'\0');
  n = ::GetCurrentDirectoryW(n, cwd.data());
  if (n == 0 || n >= cwd.size()) return {};
  cwd.resize(n);
  return Narrow(cwd);
}

// A trailing separator says nothing, except at a drive's root.
std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 3 && IsSeparator(path.back())) path.pop_back();
  return path;
}

// "C:\BBS" holds "c:\bbs\melo": a prefix that ends at a component boundary.
bool Holds(const std::string& folder, const std::string& path) {
  if (path.size() < folder.size() || !SameLettersIgnoringCase(path.substr(0, folder.size()), folder)) return false;
  return path.size() == folder.size() || IsSeparator(folder.back()) || IsSeparator(path[folder.size()]);
}

std::optional<std::string> MappedDrive(char letter) {
  std::string variable = "MELO_DRIVE_";
  variable += UpCase(letter);
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::string root = WithoutTrailingSeparator(FullPath(value));
  if (root.empty()) return std::nullopt;
  return root;
}

// A path on a mapped drive: its components folded onto the folder that
// stands for the drive, never climbing above it.
std::string OnMappedDrive(const std::string& root, std::string_view rest) {
  std::vector<std::string> parts;
  std::string cwd = CurrentHostDir();
  bool from_root = !rest.empty() && IsSeparator(rest[0]);
  if (!from_root && Holds(root, cwd)) {
    std::string below = cwd.substr(root.size());
    std::string part;
    for (char c : below + "\\") {
      if (IsSeparator(c)) {
        if (!part.empty()) parts.push_back(part);
        part.clear();
      } else {
        part += c;
      }
    }
  }
  std::string part;
  for (char c : std::string(rest) + "\\") {
    if (!IsSeparator(c)) {
      part += c;
      continue;
    }
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  }
  std::string path = root;
  for (const std::string& p : parts) {
    if (!IsSeparator(path.back())) path += '\\';
    path += p;
  }
  return path;
}

// The drive whose mapped folder holds the current directory: the deepest,
// on a tie the earlier letter.
std::optional<std::pair<char, std::string>> CurrentMappedDrive(const std::string& cwd) {
  std::optional<std::pair<char, std::string>> best;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::optional<std::string> root = MappedDrive(letter);
    if (root && Holds(*root, cwd) && (!best || root->size() > best->second.size())) best = {letter, *root};
  }
  return best;
}

// Each component that exists as it is stored on the disk: the disk finds
// it in any letter case, and a new version of a file must keep the name
// the file had.
std::string StoredSpelling(const std::string& path) {
  if (path.size() < 3 || path[1] != ':' || !IsSeparator(path[2])) return path;  // a device or a share
  std::string result = path.substr(0, 3);
  std::size_t at = 3;
  bool matching = true;
  while (at < path.size()) {
    std::size_t end = path.find_first_of("\\/", at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    if (matching && !part.empty() && part.find_first_of("*?") == std::string::npos) {
      WIN32_FIND_DATAW found;
      HANDLE search = ::FindFirstFileW(Wide(result + part).c_str(), &found);
      if (search != INVALID_HANDLE_VALUE) {
        part = Narrow(found.cFileName);
        ::FindClose(search);
      } else {
        matching = false;
      }
    }
    result += part;
    if (end < path.size()) result += '\\';
    at = end + 1;
  }
  return result;
}

}  // namespace

int host::ListFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  std::string pattern = folder;
  if (pattern.empty() || !IsSeparator(pattern.back())) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileExW(Wide(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    int err = static_cast<int>(::GetLastError());
    // A drive's root that holds nothing has not even "." to find.
    return err == ERROR_FILE_NOT_FOUND ? 0 : err;
  }
  int err = 0;
  for (;;) {
    std::string name = Narrow(found.cFileName);
    if (name != "." && name != "..") names.push_back(std::move(name));
    if (FileFaultNow(FileCall::ListFolder)) {
      err = host::FromErrno(errno);
      break;
    }
    if (!::FindNextFileW(search, &found)) {
      DWORD last = ::GetLastError();
      if (last != ERROR_NO_MORE_FILES) err = static_cast<int>(last);
      break;
    }
  }
  ::FindClose(search);
  return err;
}

HostPath ResolvePath(std::string_view path) {
  if (IsDeviceNamespacePath(path)) return {dos::PathNotFound, {}};
  if (HasDrivePrefix(path)) {
    if (std::optional<std::string> root = MappedDrive(path[0])) {
      return {0, StoredSpelling(OnMappedDrive(*root, path.substr(2)))};
    }
    wchar_t root[] = {static_cast<wchar_t>(UpCase(path[0])), L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return {dos::InvalidDrive, {}};
  } else if (!(path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))) {
    // On a mapped drive, a path from its root or from the current
    // directory stays inside its folder.
    if (auto current = CurrentMappedDrive(CurrentHostDir())) {
      return {0, StoredSpelling(OnMappedDrive(current->second, path))};
    }
  }
  std::string full = FullPath(std::string(path));
  if (full.empty()) return {dos::PathNotFound, {}};
  return {0, StoredSpelling(WithoutTrailingSeparator(full))};
}

// Paths on Windows are whole already.
std::string ShownHostPath(const std::string& host_path) { return host_path; }

std::size_t NameStart(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/");
  return cut != std::string_view::npos ? cut + 1 : HasDrivePrefix(path) ? 2 : 0;
}

// The current directory by its drive: a mapped drive's letter when it lies
// in a mapped folder (the deepest, on a tie the earlier letter), else the
// system's own path.
std::string GetCurrentDir() {
  std::string cwd = CurrentHostDir();
  auto current = CurrentMappedDrive(cwd);
  if (!current) return cwd;
  std::string below = cwd.substr(current->second.size());
  while (!below.empty() && IsSeparator(below.front())) below.erase(0, 1);
  return std::string{current->first, ':', '\\'} + below;
}

int ChangeDir(std::string_view path) {
  if (path.empty()) return 0;
  HostPath target = ResolvePath(path);
  if (target.error != 0) return target.error;
  if (::SetCurrentDirectoryW(Wide(target.path).c_str())) return 0;
  // A folder that is not there is a path error even when only its last
  // component is missing: there is no file to find in a change of folder.
  int err = static_cast<int>(::GetLastError());
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_DIRECTORY) return dos::PathNotFound;
  return host::DosNumber(err, target.path);
}

SavedDirectory::SavedDirectory() : path_(CurrentHostDir()) {
  if (path_.empty()) open_error_ = dos::PathNotFound;
}

SavedDirectory::~SavedDirectory() = default;

int SavedDirectory::Restore() const {
  if (path_.empty()) return open_error_;
  if (::SetCurrentDirectoryW(Wide(path_).c_str())) return 0;
  return host::DosNumber(static_cast<int>(::GetLastError()), path_);
}
