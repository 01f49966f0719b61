#include "dos_error.h"

#include <cstdio>
#include <string_view>

DosError::DosError(int code, Where where) : code_(code), where_(where) {
  message_ = RuntimeErrorReport(*this);
}

std::string ShortLocation(const Where& where) {
  std::string_view path = where.file;
  std::size_t cut = path.rfind('/');
  if (cut != std::string_view::npos && cut > 0) {
    std::size_t folder = path.rfind('/', cut - 1);
    path.remove_prefix(folder == std::string_view::npos ? 0 : folder + 1);
  }
  return std::string(path) + ":" + std::to_string(where.line);
}

std::string RuntimeErrorReport(const DosError& error) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", error.Code());
  return std::string("Runtime error ") + number + " at " + ShortLocation(error.Place()) + ".";
}
