#pragma once
// The printer device "LPT1". MELO_LPT1=<path> writes to that file or
// device (appending, as a printer adds pages); MELO_LPT1='|<command>' pipes
// into a shell command; unset, the text goes to the print spooler's `lp`.
// Any failure to open, write or finish printing is error 160, and Reason
// tells why in words (the spooler's own message, where it gave one).
//
// A file, device or command gets the bytes as a DOS printer got them, in
// code page 437; the spooler gets UTF-8 text, which a modern queue expects.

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

  // Where the pages go, for messages: the file, the command, or "lp".
  const std::string& Destination() const { return destination_; }
  // Why printing failed, in words; empty while nothing failed.
  const std::string& Reason() const { return reason_; }

 private:
  int fd_ = -1;
  int errors_fd_ = -1;     // the command's standard error, read at Close
  pid_t child_ = -1;
  bool spooler_ = false;   // lp: text goes as UTF-8
  std::string destination_;
  std::string reason_;
};

// True for the names that mean the printer ("LPT1", any case).
bool IsPrinterName(std::string_view name);
