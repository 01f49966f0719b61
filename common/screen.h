// SPDX-License-Identifier: MIT
#pragma once
// The 80x25 text screen as a model: cells of a code page 437 byte and an
// attribute, a cursor and the current attribute. Writing wraps after the
// last column and scrolls at the bottom row, as the DOS console does.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int Columns = 80;
  static constexpr int Rows = 25;

  void SetAttribute(std::uint8_t attr) { attr_ = attr; }
  std::uint8_t Attribute() const { return attr_; }

  // Blanks in the current attribute, cursor top left.
  void Clear();
  // CR, LF, BS and BEL act as controls; every other byte is a glyph.
  void Write(std::string_view bytes);
  void Put(std::uint8_t byte);
  // The byte's glyph, even for CR, LF, BS and BEL.
  void PutGlyph(std::uint8_t byte);
  // 0-based; clipped to the screen.
  void MoveCursor(int row, int col);

  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  const Cell& At(int row, int col) const { return Line(row)[col]; }
  // A row's 80 cells, left to right.
  const Cell* RowCells(int row) const { return Line(row).data(); }
  // One cell set as it is given; the cursor stays.
  void SetCell(int row, int col, Cell cell) {
    Line(row)[col] = cell;
    dirty_ |= 1u << row;
  }

  // The glyph bytes of a row, trailing blanks removed (for tests and plain output).
  std::string RowText(int row) const;

  // Counters a backend compares to see what changed since it last looked.
  std::uint64_t ClearCount() const { return clears_; }
  // The attribute the last clear blanked the screen in.
  std::uint8_t ClearAttribute() const { return clear_attr_; }
  std::uint64_t ScrollCount() const { return scrolls_; }
  std::uint64_t BellCount() const { return bells_; }
  // Rows touched since the last TakeDirtyRows; bit r for row r.
  std::uint32_t TakeDirtyRows() {
    std::uint32_t rows = dirty_;
    dirty_ = 0;
    return rows;
  }

 private:
  void LineFeed();

  // The rows in a ring: a scroll moves where the top row is, not the
  // cells, so that a long listing costs a row a line.
  using Row = std::array<Cell, Columns>;
  Row& Line(int row) { return cells_[static_cast<std::size_t>((top_ + row) % Rows)]; }
  const Row& Line(int row) const { return cells_[static_cast<std::size_t>((top_ + row) % Rows)]; }
  std::array<Row, Rows> cells_{};
  int top_ = 0;
  int row_ = 0;
  int col_ = 0;
  std::uint8_t attr_ = 0x07;
  std::uint8_t clear_attr_ = 0x07;
  std::uint64_t clears_ = 0;
  std::uint64_t scrolls_ = 0;
  std::uint64_t bells_ = 0;
  std::uint32_t dirty_ = (1u << Rows) - 1;
};
