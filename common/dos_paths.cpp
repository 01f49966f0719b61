// SPDX-License-Identifier: MIT
#include "dos_paths.h"

#include <optional>
#include <vector>

#include "dos_error.h"
#include "host.h"
#include "text.h"

namespace {

// * matches any run (also an empty one), ? exactly one character; letters
// match in either case. Backtracks only to the last *, which is enough.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || UpCase(pattern[p]) == UpCase(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool IsDeviceNamespacePath(std::string_view path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  return path.size() >= 4 && separator(path[0]) && separator(path[1]) && (path[2] == '?' || path[2] == '.') &&
         separator(path[3]);
}

int FindFirst(std::string_view pattern, int attr, std::string& name) {
  (void)attr;  // every kind of entry is found; see the header
  std::size_t name_start = NameStart(pattern);
  std::string_view folder_part = pattern.substr(0, name_start);
  std::string_view name_pattern = pattern.substr(name_start);

  HostPath folder = ResolvePath(folder_part);
  if (folder.error != 0) return folder.error;
  std::vector<std::string> names;
  if (int err = host::ListFolder(folder.path, names); err != 0) {
    // A folder that is not there is a path error, however much of it is.
    int error = host::DosNumber(err, folder.path);
    return error == dos::FileNotFound ? dos::PathNotFound : error;
  }
  std::optional<std::string> best;
  for (const std::string& candidate : names) {
    if (WildcardMatch(name_pattern, candidate) && (!best || candidate < *best)) best = candidate;
  }
  if (!best) return dos::NoMoreFiles;
  name = *best;
  return 0;
}

