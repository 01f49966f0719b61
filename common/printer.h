// SPDX-License-Identifier: MIT
#pragma once
// The printer device "LPT1". MELO_LPT1=<path> writes to that file or
// device (appending, as a printer adds pages); MELO_LPT1='|<command>' pipes
// into a shell command; unset, the text goes to the print spooler: `lp`,
// or on Windows the default printer.
// Any failure to open, write or finish printing is error 160, and Reason
// tells why in words (the spooler's own message, where it gave one). A
// file, device or FIFO that the file rules refuse (a link or a device of
// another user, a folder, a FIFO nobody reads) is error 5.
//
// The spooler gets UTF-8 text, which a modern queue expects, and a file the
// host's own text: UTF-8, unless the terminal is a code page 437 one
// (MELO_CHARSET=CP437, a BBS terminal). A device, a FIFO or a command gets
// the bytes as a DOS printer got them, in code page 437.

#include <memory>
#include <string>
#include <string_view>

class Printer {
 public:
  Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  ~Printer();

  int Open();                          // 0, 5 or 160
  // The program's own text, and a stored one (a title): only the program's
  // own line ends and page feeds reach the printer as control bytes.
  // Through a buffer, as a file is written: a failure may show at a later
  // Write or at Close.
  int Write(std::string_view bytes, bool stored = false);  // 0 or 160
  int Close();                         // waits for a command; 0 or 160

  // Where the pages go, for messages: the file, the command, or the spooler.
  const std::string& Destination() const { return destination_; }
  // Why printing failed, in words; empty while nothing failed.
  const std::string& Reason() const { return reason_; }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  int Flush();                         // what waits goes to the job: 0 or 160
  int Send(std::string_view bytes);    // the host's: the bytes to the job
  std::string pending_;
  struct Job;                // the host's own: an open file, a command, a print job
  std::unique_ptr<Job> job_;
  bool spooler_ = false;
  bool utf8_ = false;        // the pages go out as UTF-8 text
  std::string destination_;
  std::string reason_;
};

// True for the names that mean the printer ("LPT1", any case).
bool IsPrinterName(std::string_view name);

// The bytes a printer or the host's text gets: UTF-8, or code page 437 as a
// DOS printer had it. In a stored text a control byte (below 32, or 127)
// becomes its glyph in UTF-8, or "?" in code page 437.
std::string PrinterBytes(std::string_view bytes, bool utf8, bool stored);
// The same, added to the end of `text`.
void AppendPrinterBytes(std::string& text, std::string_view bytes, bool utf8, bool stored);
