// SPDX-License-Identifier: MIT
#include "console.h"

#include <algorithm>

#include "dos_error.h"
#include "text.h"

// Writes to the screen and backend directly, since Write() would check for a break again and could
// come back here. It always leaves by the throw, so callers need no return after it.
void Console::Break() {
  ClearStatusLine();  // a wait's line goes with the wait
  screen_.Write("^C\r\n");
  backend_.Show(screen_, "^C\r\n");
  throw ProgramExit{CtrlBreakExitCode};
}

void Console::CheckBreak() {
  if (backend_.TakeBreak()) Break();
}

void Console::ClearScreen() {
  CheckBreak();
  screen_.Clear();
  backend_.Show(screen_, {});
}

void Console::Write(std::string_view text) {
  CheckBreak();
  screen_.Write(text);
  backend_.Show(screen_, text);
}

// A backend that owns the standard output gets the bytes through the screen, and the result is
// then always 0; otherwise the backend's own result is passed on.
int Console::WriteStandardOutput(std::string_view bytes) {
  if (!backend_.OwnsStandardOutput()) return backend_.WriteStandardOutput(bytes);
  Write(bytes);
  return 0;
}

// The offsets in literal mark bytes to draw as glyphs instead of writing them as text. With
// "ab\rcd" and {2}, "ab" is written, byte 13 is drawn by PutGlyph, then "cd" is written.
int Console::WriteStandardOutput(std::string_view bytes, const std::vector<std::size_t>& literal) {
  if (literal.empty() || !backend_.OwnsStandardOutput()) return WriteStandardOutput(bytes);
  CheckBreak();
  std::size_t from = 0;
  for (std::size_t at : literal) {
    // Offsets must ascend: a repeated, backward or too large one is skipped, which also keeps the
    // substr length from wrapping below zero.
    if (at < from || at >= bytes.size()) continue;
    screen_.Write(bytes.substr(from, at - from));
    screen_.PutGlyph(static_cast<std::uint8_t>(bytes[at]));
    from = at + 1;
  }
  screen_.Write(bytes.substr(from));
  backend_.Show(screen_, bytes);
  return 0;
}

void Console::WriteNumber(long long value) { Write(NumberToText(value)); }

void Console::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

void Console::MoveCursor(int row, int col) {
  screen_.MoveCursor(row, col);
  backend_.Show(screen_, {});
}

void Console::ShowStatusLine(std::string_view text) {
  constexpr int row = Screen::Rows - 1;
  // Saved only when no status line is up, or a second text would save the first as the row to
  // restore.
  if (under_status_.empty()) {
    for (int col = 0; col < Screen::Columns; ++col) under_status_.push_back(screen_.At(row, col));
  }
  // Pads a short text with blanks and cuts a long one; the last column is left untouched.
  for (int col = 0; col < Screen::Columns - 1; ++col) {
    const auto at = static_cast<std::size_t>(col);
    screen_.SetCell(row, col, Cell{static_cast<std::uint8_t>(at < text.size() ? text[at] : ' '), screen_.Attribute()});
  }
  backend_.Show(screen_, text);
}

void Console::ClearStatusLine() {
  if (under_status_.empty()) return;
  for (int col = 0; col < Screen::Columns; ++col) {
    screen_.SetCell(Screen::Rows - 1, col, under_status_[static_cast<std::size_t>(col)]);
  }
  // Empty again means no status line is shown.
  under_status_.clear();
  backend_.Show(screen_, {});
}

std::uint8_t Console::ReadKey() {
  CheckBreak();
  std::uint8_t key = backend_.ReadKey();
  if (key == 3) Break();
  return key;
}

// Ctrl-Break in a pause ends the program at its end (the pause is cut
// short), as at a key read: a pause is never the last thing a program does
// before it ends as if nothing had been pressed.
void Console::Delay(int milliseconds) {
  CheckBreak();
  backend_.Delay(milliseconds);
  CheckBreak();
}

void Console::AddClosingNote(std::string note) {
  for (const std::string& known : closing_notes_) {
    if (known == note) return;
  }
  closing_notes_.push_back(std::move(note));
}

void Console::DropClosingNote(const std::string& note) {
  closing_notes_.erase(std::remove(closing_notes_.begin(), closing_notes_.end(), note), closing_notes_.end());
}

char ReadKeyAmong(Console& console, std::string_view allowed, bool upper) {
  for (;;) {
    char key = static_cast<char>(console.ReadKey());
    // Only the key is raised, so with upper set the allowed letters must be capitals.
    if (upper) key = UpCase(key);
    if (key != '\0' && allowed.find(key) != std::string_view::npos) return key;
  }
}
