// SPDX-License-Identifier: MIT
#include "dos_error.h"

#include <cstdio>
#include <string_view>

// Puts a failure into words in two stages. The constructor builds the short report at once from
// the number and the place, so both must be set before the body runs, and what() later hands out
// the stored text. About and Because add details afterwards and leave that report as it is.
// ExplainFailure joins the details into one line: a stated reason wins, then the drive hint, then
// the general meaning of the number.
DosError::DosError(int code, Where where) : code_(code), where_(where) {
  message_ = RuntimeErrorReport(*this);
}

DosError& DosError::About(std::string operation, std::string name, std::string host_path) {
  operation_ = std::move(operation);
  name_ = std::move(name);
  host_path_ = std::move(host_path);
  return *this;
}

DosError& DosError::Because(std::string reason) {
  reason_ = std::move(reason);
  return *this;
}

std::string ShortLocation(const Where& where) {
  std::string_view path = where.file;
  std::size_t cut = path.rfind('/');
  if (cut != std::string_view::npos && cut > 0) {
    // With "/src/common/host.cpp", cut is the slash before the file and folder the one before
    // "common", which leaves "common/host.cpp". The test for cut > 0 keeps cut - 1 from wrapping
    // round on a path such as "/host.cpp".
    std::size_t folder = path.rfind('/', cut - 1);
    path.remove_prefix(folder == std::string_view::npos ? 0 : folder + 1);
  }
  return std::string(path) + ":" + std::to_string(where.line);
}

std::string RuntimeErrorReport(const DosError& error) {
  char number[16];
  // The width pads but does not cut: 2 gives "002", 152 stays "152".
  std::snprintf(number, sizeof number, "%03d", error.Code());
  return std::string("Runtime error ") + number + " at " + ShortLocation(error.Place()) + ".";
}

std::string DosErrorText(int code) {
  switch (code) {
    case dos::FileNotFound: return "file not found";
    case dos::PathNotFound: return "path not found";
    case dos::TooManyOpenFiles: return "too many open files";
    case dos::AccessDenied: return "access denied";
    case dos::InvalidHandle: return "invalid file handle";
    case dos::InvalidDrive: return "invalid drive";
    case dos::NotSameDevice: return "not the same device";
    case dos::NoMoreFiles: return "no more files";
    case dos::DiskReadError: return "short read: the file ends inside a record (damaged or cut short)";
    case dos::DiskWriteError: return "short write: the disk is full";
    case dos::FileNotOpen: return "file not open";
    case dos::DriveNotReady: return "drive not ready";
    case dos::DeviceWriteFault: return "printer failure";
    case dos::HardwareFailure: return "input/output error: the disk is failing";
    default: return "error " + std::to_string(code);
  }
}

std::string DriveHint(std::string_view name) {
  // An empty result means there is no hint to give, and ExplainFailure then falls back to the
  // words for the number.
  if (name.size() < 2 || name[1] != ':') return {};
  char letter = name[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return {};
  return std::string("drive ") + letter + ": is not mapped; set MELO_DRIVE_" + letter +
         " to the host folder that stands for it";
}

std::string ExplainFailure(const DosError& error) {
  std::string line = "cannot " + (error.Operation().empty() ? std::string("go on") : error.Operation());
  if (!error.Name().empty()) {
    line += " " + error.Name();
    if (!error.HostPath().empty() && error.HostPath() != error.Name()) line += " (" + error.HostPath() + ")";
  }
  line += ": ";
  if (!error.Reason().empty()) {
    line += error.Reason();
  } else if (error.Code() == dos::InvalidDrive && !DriveHint(error.Name()).empty()) {
    line += DriveHint(error.Name());
  } else {
    line += DosErrorText(error.Code());
  }
  return line;
}
