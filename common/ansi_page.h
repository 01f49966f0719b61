// SPDX-License-Identifier: MIT
#pragma once
// An ANSI text (a listing with colour sequences, for a BBS caller's
// terminal) as an 80-column ANSI terminal draws it, and that drawing as a
// web page: the same characters in the same cells, each in its PC colour.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct AnsiCell {
  std::uint8_t ch = ' ';     // a code page 437 byte
  std::uint8_t colour = 7;   // the PC's 16 colours: 0 black ... 7 light grey ... 15 white
  bool operator==(const AnsiCell&) const = default;
};

// The rows an 80-column terminal shows for the text, from its first row
// down, as many as it fills (the screen scrolled, nothing lost); a row
// ends at its last cell written or moved over. The terminal acts on CR,
// LF, BS, ESC[2J (a clear, the cursor home), ESC[nC and ESC[...m (0, 1
// bold for the light colours, 30-37); other sequences and control bytes
// draw nothing. A glyph past the last column goes to the next row.
std::vector<std::vector<AnsiCell>> DrawAnsiText(std::string_view text);

// A page of those rows: one self-contained UTF-8 HTML document, with no
// script and nothing fetched from elsewhere, showing the cells in a
// monospace font, light on black, the code page 437 characters as Unicode
// and every text escaped.
std::string AnsiTextAsWebPage(std::string_view text, std::string_view title);
