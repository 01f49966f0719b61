// SPDX-License-Identifier: MIT
#pragma once
// What the programs need of the host, in one small seam. Everything else in
// common/ (DOS names and wildcards, the record and text files, the screen
// model, keys, line input) is written once on top of it. Each host has a
// folder of its own that implements it, together with the host halves of
// dos_paths.h, file_rules.h, terminal.h, printer.h and program.h:
//
//   common/posix/    Linux, the BSDs, macOS (and the Raspberry Pi's)
//   common/windows/  Windows 10 and 11
//
// A failed call gives the host's own error code: errno, or on Windows the
// system error code. DosNumber and Reason turn it into what the programs
// report.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// An open file: a descriptor, or on Windows a handle.
using File = std::intptr_t;
inline constexpr File NoFile = -1;

// The DOS error number for a failed call on `host_path`: a missing file is
// 2, or 3 when a folder on the way is missing.
int DosNumber(int err, std::string_view host_path);
// Why, in words, when that says more than the DOS number ("permission
// denied" for 5); empty otherwise.
const char* Reason(int err);
// The host error that stands for an errno value, for the tests' fault seam
// (file_faults.h), which names its failures as errno values.
int FromErrno(int errno_value);

// At an offset: a call may do less than asked; 0 bytes read is the end.
int ReadAt(File file, void* buffer, std::size_t size, long long offset, std::size_t& done);
int WriteAt(File file, const void* buffer, std::size_t size, long long offset, std::size_t& done);
// At the file's own position (the standard input): 0 bytes is the end.
int ReadSome(File file, void* buffer, std::size_t size, std::size_t& done);
// All of it, through short writes and interruptions.
int WriteAll(File file, std::string_view bytes);
int Truncate(File file, long long length);
int Sync(File file);
int Length(File file, long long& length);
int Close(File file);

File StandardInput();
File StandardOutput();
File StandardError();

// What stands at a name, the name's own entry (a link is not followed).
struct Entry {
  bool exists = false;
  bool folder = false;
  std::uint64_t volume = 0;  // with `id`, tells whether two names are one file
  std::uint64_t id = 0;
};
Entry Look(const std::string& host_path);
int Remove(const std::string& host_path);
int Rename(const std::string& from, const std::string& to);

// Every name in a folder but "." and "..". A read of the folder that fails
// is an error, never its end, so that a name is never taken for missing
// when it could not be looked for.
int ListFolder(const std::string& folder, std::vector<std::string>& names);

// Before anything else: a reader of the standard output that went away
// makes a write fail instead of ending the program; the standard streams
// carry bytes unchanged.
void PrepareProcess();

// The folder the run works in: the current directory, held open from the
// start of the run, so that every relative host path of the run is reached
// through it. Swapping that folder, or one above it, for another while the
// program runs changes nothing: the run reads and writes one folder from
// start to end. On POSIX, for a run as root, the shell's logical folder
// (PWD) must not reach it through a symbolic link of another user (error 5,
// and `reason` says so); on Windows the folder is held so that it cannot be
// renamed or removed during the run. Returns 0 or the DOS number.
int HoldCurrentFolder(std::string& reason);

// Sleeps that long, through interruptions.
void SleepMilliseconds(int milliseconds);

// The local date and time now, as "2027-01-02 04:00:01", for a log's lines.
std::string LocalTimeStamp();

}  // namespace host
