#pragma once
// The printer device "LPT1". MELO_LPT1=<path> writes to that file or
// device (appending, as a printer adds pages); MELO_LPT1='|<command>' pipes
// into a shell command; unset, the text goes to the print spooler's `lp`.
// Any failure to open, write or finish printing is error 160.

#include <string>
#include <string_view>
#include <sys/types.h>

class Printer {
 public:
  Printer() = default;
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  ~Printer();

  int Open();                          // 0 or 160
  int Write(std::string_view bytes);   // 0 or 160
  int Close();                         // waits for a command; 0 or 160

 private:
  int fd_ = -1;
  pid_t child_ = -1;
};

// True for the names that mean the printer ("LPT1", any case).
bool IsPrinterName(std::string_view name);
