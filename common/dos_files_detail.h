// SPDX-License-Identifier: MIT
#pragma once
// What the file services of dos_files.h share among their kinds of file:
// the host path of a DOS name and the failure of a host call, told the
// same way by each.

#include <cerrno>
#include <string>
#include <string_view>

#include "dos_error.h"
#include "dos_paths.h"
#include "host.h"

namespace dos_files_detail {

// The host path of a DOS name, or a DosError (15 for an unmapped drive).
inline std::string HostName(std::string_view name, const char* operation, const Where& where) {
  HostPath resolved = ResolvePath(name);
  if (resolved.error != 0) throw DosError(resolved.error, where).About(operation, std::string(name));
  return resolved.path;
}

// A failed host call on a file, told by its name and host path.
[[noreturn]] inline void Fail(int err, const char* operation, std::string_view name, const std::string& host_path,
                              const Where& where) {
  throw DosError(host::DosNumber(err, host_path), where)
      .About(operation, std::string(name), ShownHostPath(host_path))
      .Because(host::Reason(err));
}

// The failure the tests' seam chose, as the host would give it.
inline int ArmedFault() { return host::FromErrno(errno); }

}  // namespace dos_files_detail
