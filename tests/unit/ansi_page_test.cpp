// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ansi_page.h"

namespace {

// The glyphs of each row drawn, as text.
std::vector<std::string> RowsOf(const std::string& ansi) {
  std::vector<std::string> rows;
  for (const std::vector<AnsiCell>& row : DrawAnsiText(ansi)) {
    std::string text;
    for (const AnsiCell& cell : row) text += static_cast<char>(cell.ch);
    rows.push_back(text);
  }
  return rows;
}

}  // namespace

// Where an 80-column terminal (pyte's, which the browser test compares the
// page with) puts the cursor at the right edge, after a cursor move and at
// a sequence cut short or broken.
TEST(DrawAnsiText, PlacesTheCellsAsAnEightyColumnTerminalDoes) {
  const std::string full(80, 'a');
  struct Case {
    const char* what;
    std::string ansi;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"a glyph past the last column wraps", full + "b", {full, "b"}},
      {"a backspace at the edge steps back from the last column", full + "\bb", {full.substr(0, 78) + "ba"}},
      {"a move right stops at the last column", full + "\x1b[5Cb", {full.substr(0, 79) + "b"}},
      {"a line feed at the edge leaves the wrap to come", full + "\nb", {full, "", "b"}},
      {"a carriage return", "ab\rc", {"cb"}},
      {"a move right makes the row that long", "a\x1b[3C", {"a   "}},
      {"a clear starts again at the top", "ab\r\ncd\x1b[2Je", {"e"}},
      {"a byte past 0x7F ends a sequence and is drawn", "a\x1b[3\xdb" "b", {"a\xdb" "b"}},
      {"a sequence cut off at the end draws nothing more", "ab\x1b[3", {"ab"}},
      {"a leading empty row stays", "\r\nab", {"", "ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RowsOf(c.ansi), c.rows);
  }
}

TEST(DrawAnsiText, GivesEachCellItsPcColour) {
  const auto rows = DrawAnsiText("a\x1b[0;1;35mb\x1b[31mc\x1b[0md\x1b[34;1me\x1b[22mf");
  ASSERT_EQ(rows.size(), 1u);
  std::vector<int> colours;
  for (const AnsiCell& cell : rows[0]) colours.push_back(cell.colour);
  // Light grey, then bold magenta, bold red (bold stays), grey after 0,
  // bold blue, blue.
  EXPECT_EQ(colours, (std::vector<int>{7, 13, 12, 7, 9, 1}));
}

// The page: the first row right after <pre>'s own line end, every text
// escaped, nothing to run or fetch.
TEST(AnsiTextAsWebPage, EscapesTheTextAndKeepsALeadingEmptyRow) {
  const std::string page = AnsiTextAsWebPage("\r\n<b>&\"x\"</pre>\x82", "A & B");
  EXPECT_NE(page.find("<title>A &amp; B</title>"), std::string::npos);
  EXPECT_NE(page.find("<pre>\n\n&lt;b&gt;&amp;&quot;x&quot;&lt;/pre&gt;\xc3\xa9\n</pre>"), std::string::npos) << page;
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
}
