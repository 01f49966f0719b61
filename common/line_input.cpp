// SPDX-License-Identifier: MIT
#include "line_input.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::uint8_t KeyCtrlA = 1;
constexpr std::uint8_t KeyCtrlD = 4;
constexpr std::uint8_t KeyCtrlF = 6;
constexpr std::uint8_t KeyBackspace = 8;
constexpr std::uint8_t KeyEnter = 13;
constexpr std::uint8_t KeyCtrlS = 19;
constexpr std::uint8_t KeyEsc = 27;

// Blanks the cell before the cursor and leaves the cursor on it.
void EraseCell(Console& console) {
  const Screen& screen = console.GetScreen();
  if (screen.CursorCol() > 0) {
    console.Write("\b \b");
    return;
  }
  // Column 0 with characters typed: the line wrapped here, so the character
  // is at the end of the row above. BS stops at the margin; move instead.
  int row = screen.CursorRow() - 1;
  console.MoveCursor(row, Screen::Columns - 1);
  console.WriteChar(' ');
  console.MoveCursor(row, Screen::Columns - 1);
}

}  // namespace

std::string ReadLine(Console& console, int capacity) {
  std::string line;
  // Past the field's capacity a character is still typed, and echoed, as
  // the DOS line input has it, but the caller will not get it: a bell says
  // so.
  auto take = [&](char c) {
    if (static_cast<int>(line.size()) >= MaxInputLine) return;
    line.push_back(c);
    console.WriteChar(c);
    if (static_cast<int>(line.size()) > capacity) console.Write("\a");
  };
  auto erase = [&] {
    if (line.empty()) return;
    line.pop_back();
    EraseCell(console);
  };
  // Recall takes the last line's character at the position being typed.
  auto can_recall = [&] {
    return line.size() < console.LastLine().size() && static_cast<int>(line.size()) < MaxInputLine;
  };

  for (;;) {
    std::uint8_t key = console.ReadKey();
    switch (key) {
      case KeyEnter:
        console.Write("\r\n");
        console.LastLine() = line;
        line.resize(std::min<std::size_t>(line.size(), static_cast<std::size_t>(std::max(capacity, 0))));
        return line;
      case KeyBackspace:
      case KeyCtrlS:
        erase();
        break;
      case KeyEsc:
      case KeyCtrlA:
        while (!line.empty()) erase();
        break;
      case KeyCtrlD:
        if (can_recall()) take(console.LastLine()[line.size()]);
        break;
      case KeyCtrlF:
        while (can_recall()) take(console.LastLine()[line.size()]);
        break;
      case 0:
        console.ReadKey();  // the scan code of a two-code key: no use here
        break;
      default:
        if (key >= 32) take(static_cast<char>(key));
        break;  // other control keys do nothing
    }
  }
}
