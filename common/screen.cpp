// SPDX-License-Identifier: MIT
#include "screen.h"

#include <algorithm>

// Turns bytes into cells at the cursor and keeps count of what a backend has to redraw. Writing
// ends in LineFeed at the last column or on LF, which moves the cursor down or turns the ring of
// rows. Changed cells mark their rows in dirty_; a cursor move alone marks none.
void Screen::Clear() {
  for (auto& line : cells_) line.fill(Cell{' ', attr_});
  clear_attr_ = attr_;
  row_ = col_ = 0;
  ++clears_;
  dirty_ = (1u << Rows) - 1;
}

void Screen::LineFeed() {
  if (row_ < Rows - 1) {
    ++row_;
    return;
  }
  // The old top row's storage becomes the bottom row, so it is blanked only after top_ has moved.
  top_ = (top_ + 1) % Rows;
  Line(Rows - 1).fill(Cell{' ', attr_});
  ++scrolls_;
  dirty_ = (1u << Rows) - 1;
}

void Screen::Put(std::uint8_t byte) {
  switch (byte) {
    case '\r':
      col_ = 0;
      return;
    case '\n':
      LineFeed();
      return;
    case '\b':
      if (col_ > 0) --col_;
      return;
    case '\a':
      ++bells_;
      return;
    default:
      break;
  }
  PutGlyph(byte);
}

void Screen::PutGlyph(std::uint8_t byte) {
  Line(row_)[col_] = Cell{byte, attr_};
  dirty_ |= 1u << row_;
  if (++col_ == Columns) {
    col_ = 0;
    LineFeed();
  }
}

void Screen::Write(std::string_view bytes) {
  auto control = [](std::uint8_t byte) {
    return byte <= '\r' && (byte == '\r' || byte == '\n' || byte == '\b' || byte == '\a');
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (control(static_cast<std::uint8_t>(bytes[i]))) {
      Put(static_cast<std::uint8_t>(bytes[i++]));
      continue;
    }
    // A run of glyphs, to the row's end at most, as PutGlyph puts them.
    Row& line = Line(row_);
    dirty_ |= 1u << row_;
    for (; i < bytes.size() && col_ < Columns; ++i) {
      const auto byte = static_cast<std::uint8_t>(bytes[i]);
      if (control(byte)) break;
      line[static_cast<std::size_t>(col_++)] = Cell{byte, attr_};
    }
    // The wrap comes at once: CR LF after an 80-byte line leaves an empty row.
    if (col_ == Columns) {
      col_ = 0;
      LineFeed();
    }
  }
}

void Screen::MoveCursor(int row, int col) {
  row_ = std::clamp(row, 0, Rows - 1);
  col_ = std::clamp(col, 0, Columns - 1);
}

std::string Screen::RowText(int row) const {
  std::string text;
  for (const Cell& cell : Line(row)) text.push_back(static_cast<char>(cell.ch));
  // In a blank row the search gives npos, and npos + 1 is 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}
