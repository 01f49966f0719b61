// SPDX-License-Identifier: MIT
#pragma once
// The console the programs write to and read keys from: the screen model,
// shown by a backend (a terminal, plain standard output, or a script in the
// tests), and the keyboard behind it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen.h"

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // The model changed; `written` holds the bytes just written, if any.
  virtual void Show(Screen& screen, std::string_view written) = 0;
  // The next key code. Two-code keys come as 0, then the scan code, in two
  // calls. Code 3 is Ctrl-Break.
  virtual std::uint8_t ReadKey() = 0;
  // A pause; Ctrl-Break cuts it short.
  virtual void Delay(int milliseconds) = 0;
  // True once after the sysop pressed Ctrl-Break outside a key read.
  virtual bool TakeBreak() = 0;
  // Standard output is the terminal this console draws on: text sent there
  // must go through the model.
  virtual bool OwnsStandardOutput() const = 0;
  // Sends bytes to the standard output unchanged, when it is not this
  // console. Returns 0 or a DOS error number.
  virtual int WriteStandardOutput(std::string_view bytes) = 0;
  // Leaves the terminal as it was found. Safe to call more than once.
  virtual void Close() = 0;
  // The text attribute of the cell under the cursor when the program
  // started, where the backend can read it (the Windows console can); a
  // terminal cannot tell, and gets the DOS default.
  virtual std::uint8_t StartAttribute() const { return 0x07; }
};

class Console {
 public:
  // Writing starts in the attribute of the cell under the cursor, without
  // its blink bit.
  explicit Console(ConsoleBackend& backend) : backend_(backend) { SetAttribute(backend.StartAttribute()); }

  void SetAttribute(std::uint8_t attr) { screen_.SetAttribute(attr & 0x7F); }
  std::uint8_t Attribute() const { return screen_.Attribute(); }

  void ClearScreen();
  void Write(std::string_view text);
  void WriteChar(char c) { Write(std::string_view(&c, 1)); }
  void WriteNumber(long long value);
  void WriteLine(std::string_view text = {});  // text, then CR LF
  void MoveCursor(int row, int col);            // 0-based

  // Text for the standard output: through the model when the standard output
  // is this console's terminal, else the bytes unchanged. Returns 0 or a DOS
  // error number.
  int WriteStandardOutput(std::string_view bytes);
  // The standard output is this console's screen.
  bool OwnsStandardOutput() const { return backend_.OwnsStandardOutput(); }
  // The same, where the bytes at the positions `literal` (in order) come
  // from a stored text: on this console's screen they show as glyphs even
  // where they are CR, LF, BS or BEL.
  int WriteStandardOutput(std::string_view bytes, const std::vector<std::size_t>& literal);

  // A line over the screen's last row for a while (a wait), its text cut to
  // 79 columns so that nothing scrolls; the cursor and the attribute stay.
  // ClearStatusLine puts the row back as it was.
  void ShowStatusLine(std::string_view text);
  void ClearStatusLine();

  // One key, no echo.
  std::uint8_t ReadKey();
  void Delay(int milliseconds);

  const Screen& GetScreen() const { return screen_; }

  // The last line typed at a line input, for recall at the next one.
  std::string& LastLine() { return last_line_; }

  // A line for the standard error once the program has ended and the
  // terminal is restored, below what the program left on the screen: what
  // failed and why, or what the sysop should know of a run. Each line once.
  void AddClosingNote(std::string note);
  // A note that no longer holds (the answer it explained was replaced).
  void DropClosingNote(const std::string& note);
  const std::vector<std::string>& ClosingNotes() const { return closing_notes_; }

 private:
  // A pending Ctrl-Break ends the program here: "^C" and a line end.
  void CheckBreak();
  void Break();

  ConsoleBackend& backend_;
  Screen screen_;
  std::string last_line_;
  std::vector<std::string> closing_notes_;
  std::vector<Cell> under_status_;  // the last row as it was, while a status line stands over it
};

// Reads keys without echo until one is among `allowed`, upper-cased first
// (a to z only) when `upper` is true; every other key is ignored without a
// sound or a mark on the screen.
char ReadKeyAmong(Console& console, std::string_view allowed, bool upper);
