// SPDX-License-Identifier: MIT
// Erasing and renaming by name; each kind of file has its own source:
// record_file.cpp, text_file.cpp, file_streams.cpp.
#include "dos_files.h"

#include <cerrno>

#include "dos_error.h"
#include "dos_files_detail.h"
#include "file_faults.h"
#include "host.h"

namespace {

using dos_files_detail::ArmedFault;
using dos_files_detail::Fail;
using dos_files_detail::HostName;

}  // namespace

void EraseFile(std::string_view name, Where where) {
  std::string host = HostName(name, "erase", where);
  if (host::Look(host).folder) throw DosError(dos::AccessDenied, where).About("erase", std::string(name), ShownHostPath(host));
  if (int err = host::Remove(host); err != 0) Fail(err, "erase", name, host, where);
}

void RenameFile(std::string_view old_name, std::string_view new_name, Where where) {
  std::string from = HostName(old_name, "rename", where);
  std::string to = HostName(new_name, "rename", where);
  const host::Entry from_entry = host::Look(from);
  if (!from_entry.exists) Fail(host::FromErrno(ENOENT), "rename", old_name, from, where);
  // DOS never renames onto an existing file; a change of letter case only
  // is the same entry and allowed.
  if (const host::Entry to_entry = host::Look(to); to_entry.exists) {
    // Both numbers are compared because a file's id tells files apart only within one volume.
    if (to_entry.volume != from_entry.volume || to_entry.id != from_entry.id) {
      throw DosError(dos::AccessDenied, where).About("rename", std::string(old_name), ShownHostPath(from))
          .Because(std::string(new_name) + " already exists");
    }
    // The new name found the file itself: give it the new spelling.
    std::string_view written = new_name.substr(new_name.find_last_of("\\/:") + 1);
    // The folder part of the resolved path is kept and the last part takes the caller's spelling:
    // "C:\DATA\Songs.dat" gives "Songs.dat". For a name with no separator, find_last_of gives
    // npos, and adding 1 wraps to 0, so the whole name is used.
    to = to.substr(0, NameStart(to)) + std::string(written);
  }
  int err = FileFaultNow(FileCall::Rename) ? ArmedFault() : host::Rename(from, to);
  if (err != 0) Fail(err, "rename", old_name, to, where);
}
