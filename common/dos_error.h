// SPDX-License-Identifier: MIT
#pragma once
// The one failure type: a DOS error number and the place of the operation
// that failed. Each program's main catches it and writes the runtime error
// report; the exit code is the number.

#include <exception>
#include <string>

// The place of a call: as a default argument, Where::current() names the
// file and line of the caller. (The builtins are what std::source_location
// stands on; this works with every compiler the project builds with.)
struct Where {
  const char* file = "";
  unsigned line = 0;
  static constexpr Where current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

namespace dos {
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int InvalidHandle = 6;
inline constexpr int InvalidDrive = 15;
inline constexpr int NotSameDevice = 17;
inline constexpr int NoMoreFiles = 18;
inline constexpr int DiskReadError = 100;
inline constexpr int DiskWriteError = 101;
inline constexpr int FileNotOpen = 103;
inline constexpr int DriveNotReady = 152;
inline constexpr int DeviceWriteFault = 160;
inline constexpr int HardwareFailure = 162;
}  // namespace dos

class DosError : public std::exception {
 public:
  explicit DosError(int code, Where where = Where::current());

  // What failed, for the sysop: the operation ("open", "create", "write"),
  // the file by the name the program used and by its host path, and why, in
  // words, where more is known than the number says.
  DosError& About(std::string operation, std::string name, std::string host_path = {});
  DosError& Because(std::string reason);

  int Code() const { return code_; }
  const Where& Place() const { return where_; }
  const std::string& Operation() const { return operation_; }
  const std::string& Name() const { return name_; }
  const std::string& HostPath() const { return host_path_; }
  const std::string& Reason() const { return reason_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int code_;
  Where where_;
  std::string message_;
  std::string operation_, name_, host_path_, reason_;
};

// "Runtime error 002 at melodata/song_file.cpp:57." with no line end.
std::string RuntimeErrorReport(const DosError& error);

// The meaning of a DOS error number in words: "file not found".
std::string DosErrorText(int code);

// The same failure for the sysop's standard error, in one line with no line
// end: "cannot open Songs.dat (/srv/bbs/melo/SONGS.DAT): file not found",
// with what to do where there is something to do.
std::string ExplainFailure(const DosError& error);

// For a name on a drive that no MELO_DRIVE_<letter> maps: what to set.
std::string DriveHint(std::string_view name);

// The place as the report shows it: the last folder and the file, and the line.
std::string ShortLocation(const Where& where);

// Ends the program with an exit code once the stack has unwound: Ctrl-Break
// (255, after "^C" is on the screen) and the few regular early ends.
struct ProgramExit {
  int code;
};

inline constexpr int CtrlBreakExitCode = 255;
