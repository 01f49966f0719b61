// SPDX-License-Identifier: MIT
#include "ansi_page.h"

#include <algorithm>
#include <cstdio>

#include "cp437.h"

namespace {

constexpr int kColumns = 80;
constexpr std::uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI black, red, ... in the PC's numbers
// The PC's palette, as its text screen shows it.
constexpr const char* kPalette[16] = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                                      "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                                      "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

class Drawing {
 public:
  void Glyph(std::uint8_t ch) {
    if (col_ == kColumns) {  // the wrap waits for the next glyph
      col_ = 0;
      ++row_;
    }
    Cell(row_, col_) = {ch, Colour()};
    ++col_;
  }
  void Control(std::uint8_t byte) {
    if (byte == '\r') col_ = 0;
    if (byte == '\n') ++row_;
    if (byte == '\b') {
      col_ = std::min(col_, kColumns - 1);  // from a wrap still to come, the last column first
      if (col_ > 0) --col_;
    }
  }
  void Sequence(std::string_view parameters, char final) {
    std::vector<int> numbers{0};
    for (char c : parameters) {
      if (c == ';') {
        numbers.push_back(0);
      } else if (c >= '0' && c <= '9') {
        numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 9999);
      } else {
        return;  // a private or intermediate byte: not one of these
      }
    }
    if (final == 'C') {
      const int count = std::max(numbers[0], 1);
      col_ = std::min(std::min(col_, kColumns - 1) + count, kColumns - 1);
      Touch();
    } else if (final == 'J' && numbers[0] == 2) {
      rows_.clear();
      row_ = 0;
      col_ = 0;
    } else if (final == 'm') {
      for (int n : numbers) {
        if (n == 0) {
          bold_ = false;
          foreground_ = 7;
        } else if (n == 1) {
          bold_ = true;
        } else if (n == 22) {
          bold_ = false;
        } else if (n >= 30 && n <= 37) {
          foreground_ = kPcColour[n - 30];
        } else if (n == 39) {
          foreground_ = 7;
        }
      }
    }
  }
  std::vector<std::vector<AnsiCell>> Rows() && { return std::move(rows_); }

 private:
  std::uint8_t Colour() const { return static_cast<std::uint8_t>(foreground_ | (bold_ ? 8 : 0)); }
  AnsiCell& Cell(int row, int col) {
    if (rows_.size() <= static_cast<std::size_t>(row)) rows_.resize(static_cast<std::size_t>(row) + 1);
    std::vector<AnsiCell>& cells = rows_[static_cast<std::size_t>(row)];
    if (cells.size() <= static_cast<std::size_t>(col)) cells.resize(static_cast<std::size_t>(col) + 1);
    return cells[static_cast<std::size_t>(col)];
  }
  // A move to the right makes the cells it passes part of the row.
  void Touch() {
    if (col_ > 0) Cell(row_, col_ - 1);
  }

  std::vector<std::vector<AnsiCell>> rows_;
  int row_ = 0;
  int col_ = 0;
  std::uint8_t foreground_ = 7;
  bool bold_ = false;
};

void AppendEscaped(std::string& page, char32_t code) {
  switch (code) {
    case '<':
      page += "&lt;";
      return;
    case '>':
      page += "&gt;";
      return;
    case '&':
      page += "&amp;";
      return;
    case '"':
      page += "&quot;";
      return;
    default:
      AppendUtf8(page, code);
  }
}

}  // namespace

std::vector<std::vector<AnsiCell>> DrawAnsiText(std::string_view text) {
  Drawing drawing;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      // Parameter and intermediate bytes, then the final one; any other
      // byte ends the sequence unfinished, and is taken as itself.
      std::size_t end = i + 2;
      auto at = [&text](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
      while (end < text.size() && at(end) >= 0x20 && at(end) <= 0x3F) ++end;
      if (end == text.size()) break;  // cut off: nothing more to draw
      if (at(end) >= 0x40 && at(end) <= 0x7E) {
        drawing.Sequence(text.substr(i + 2, end - i - 2), text[end]);
        i = end;
      } else {
        i = end - 1;
      }
    } else if (byte < 32 || byte == 127) {
      drawing.Control(byte);
    } else {
      drawing.Glyph(byte);
    }
  }
  return std::move(drawing).Rows();
}

std::string AnsiTextAsWebPage(std::string_view text, std::string_view title) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n<title>";
  for (char c : title) AppendEscaped(page, static_cast<std::uint8_t>(c));
  page +=
      "</title>\n<style>\n"
      "body { margin: 0; background: #000000; }\n"
      "pre { margin: 0; padding: 1em; background: #000000; color: #AAAAAA; font-size: 16px; line-height: 1.2;\n"
      "      font-family: \"DejaVu Sans Mono\", \"Cascadia Mono\", Consolas, \"Liberation Mono\", \"Noto Sans Mono\",\n"
      "                   Menlo, \"Courier New\", monospace, \"Segoe UI Symbol\"; }\n";
  for (int colour = 0; colour < 16; ++colour) {
    char rule[40];
    std::snprintf(rule, sizeof rule, ".c%d { color: %s; }\n", colour, kPalette[colour]);
    page += rule;
  }
  // A line end right after <pre> is not shown: the first row starts after it.
  page += "</style>\n</head>\n<body>\n<pre>\n";
  for (const std::vector<AnsiCell>& row : DrawAnsiText(text)) {
    int open = 7;  // the colour the text stands in: the page's own, or a span's
    for (const AnsiCell& cell : row) {
      if (cell.colour != open) {
        if (open != 7) page += "</span>";
        if (cell.colour != 7) page += "<span class=\"c" + std::to_string(cell.colour) + "\">";
        open = cell.colour;
      }
      AppendEscaped(page, cell.ch == 0 ? U' ' : Cp437ToUnicode(cell.ch));
    }
    if (open != 7) page += "</span>";
    page += '\n';
  }
  page += "</pre>\n</body>\n</html>\n";
  return page;
}
