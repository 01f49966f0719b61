// SPDX-License-Identifier: MIT
#include "screen.h"

#include <gtest/gtest.h>

#include "scripted_console.h"
#include "terminal.h"

namespace {

TEST(Screen, WritesAtTheCursorInTheCurrentAttribute) {
  Screen screen;
  screen.SetAttribute(0x1E);
  screen.Clear();
  screen.Write("Hi");
  EXPECT_EQ(screen.RowText(0), "Hi");
  EXPECT_EQ(screen.At(0, 0).attr, 0x1E);
  EXPECT_EQ(screen.At(0, 2), (Cell{' ', 0x1E}));
  EXPECT_EQ(screen.CursorCol(), 2);
}

TEST(Screen, ControlsMoveTheCursorAndOtherBytesAreGlyphs) {
  Screen screen;
  screen.Clear();
  screen.Write("abc\bX");  // BS moves back without erasing
  EXPECT_EQ(screen.RowText(0), "abX");
  screen.Write("\rZ");
  EXPECT_EQ(screen.RowText(0), "ZbX");
  screen.Write("\n");
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorCol(), 1);  // LF alone keeps the column
  screen.Write("\a");
  EXPECT_EQ(screen.BellCount(), 1u);
  EXPECT_EQ(screen.CursorCol(), 1);
  screen.Write(std::string("\x01\x1b\x7f\x00", 4));
  EXPECT_EQ(screen.At(1, 1).ch, 0x01);
  EXPECT_EQ(screen.At(1, 2).ch, 0x1b);
  EXPECT_EQ(screen.At(1, 3).ch, 0x7f);
  EXPECT_EQ(screen.At(1, 4).ch, 0x00);
  screen.Write("\r\b");
  EXPECT_EQ(screen.CursorCol(), 0);  // BS stops at the left margin
}

TEST(Screen, WrapsAfterColumnEightyAtOnce) {
  Screen screen;
  screen.Clear();
  screen.Write(std::string(80, 'x'));
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorCol(), 0);
  screen.Write("\r\n");  // an 80-column line and its line end leave an empty row
  EXPECT_EQ(screen.CursorRow(), 2);
  screen.Write("y");
  EXPECT_EQ(screen.RowText(1), "");
  EXPECT_EQ(screen.RowText(2), "y");
}

TEST(Screen, ScrollsAtTheBottomWithTheNewLineInTheCurrentAttribute) {
  Screen screen;
  screen.Clear();
  for (int i = 0; i < 25; ++i) screen.Write("line " + std::to_string(i) + (i < 24 ? "\r\n" : ""));
  EXPECT_EQ(screen.ScrollCount(), 0u);
  screen.SetAttribute(0x1F);
  screen.Write("\r\n");
  EXPECT_EQ(screen.ScrollCount(), 1u);
  EXPECT_EQ(screen.RowText(0), "line 1");
  EXPECT_EQ(screen.RowText(23), "line 24");
  EXPECT_EQ(screen.RowText(24), "");
  EXPECT_EQ(screen.At(24, 0).attr, 0x1F);
  EXPECT_EQ(screen.At(23, 10).attr, 0x07);
  EXPECT_EQ(screen.CursorRow(), 24);

  // The bottom-right cell scrolls the screen as soon as it is written.
  screen.MoveCursor(24, 79);
  screen.Write("z");
  EXPECT_EQ(screen.ScrollCount(), 2u);
  EXPECT_EQ(screen.At(23, 79).ch, 'z');
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.CursorCol(), 0);
}

TEST(Screen, ClearBlanksInTheCurrentAttributeAndHomesTheCursor) {
  Screen screen;
  screen.Write("abc\r\ndef");
  screen.SetAttribute(0x1F);
  screen.Clear();
  for (int r = 0; r < Screen::Rows; ++r) {
    for (int c = 0; c < Screen::Columns; ++c) ASSERT_EQ(screen.At(r, c), (Cell{' ', 0x1F}));
  }
  EXPECT_EQ(screen.CursorRow(), 0);
  EXPECT_EQ(screen.CursorCol(), 0);
}

TEST(Console, StartsInTheAttributeUnderTheCursorWithoutItsBlinkBit) {
  ScriptedBackend backend;
  backend.start_attribute = 0x9E;  // blinking yellow on blue, as a console may hold it
  Console console(backend);
  EXPECT_EQ(console.Attribute(), 0x1E);
  console.Write("x");
  EXPECT_EQ(console.GetScreen().At(0, 0).attr, 0x1E);
}

TEST(AttributeSgr, MapsThePaletteToAnsiOrder) {
  struct Case {
    std::uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0m"},           // the terminal's own colours
      {0x87, "\x1b[0m"},           // blink bit cleared
      {0x1F, "\x1b[0;97;44m"},     // white on blue
      {0x1E, "\x1b[0;93;44m"},     // yellow on blue
      {0x39, "\x1b[0;94;46m"},     // light blue on cyan
      {0x3C, "\x1b[0;91;46m"},     // light red on cyan
      {0x3F, "\x1b[0;97;46m"},     // white on cyan
      {0x00, "\x1b[0;30;40m"},
      {0x41, "\x1b[0;34;41m"},     // blue on red
      {0x76, "\x1b[0;33;47m"},     // brown on light grey
      {0x08, "\x1b[0;90;40m"},     // dark grey
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.attr));
    EXPECT_EQ(AttributeSgr(c.attr), c.sgr);
  }
}

TEST(AttributeSgrFrom, SendsOnlyTheColourThatChanges) {
  struct Case {
    std::uint8_t shown;
    std::uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {0x1F, 0x1F, ""},
      {0x9F, 0x1F, ""},                // blink bit alone: nothing shows
      {0x1F, 0x1E, "\x1b[93m"},        // white to yellow, on blue
      {0x1E, 0x16, "\x1b[33m"},        // bright to normal brown
      {0x1F, 0x3F, "\x1b[46m"},        // blue to cyan behind white
      {0x3F, 0x1E, "\x1b[93;44m"},     // both change
      {0x1F, 0x07, "\x1b[m"},          // back to the terminal's own colours
      {0x07, 0x1F, "\x1b[0;97;44m"},   // from them both are set: they may not be grey on black
      {0x07, 0x0F, "\x1b[0;97;40m"},
      {0x70, 0x00, "\x1b[40m"},        // black stays, grey behind it goes
      {0x74, 0x01, "\x1b[34;40m"},     // red on grey to blue on black
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.shown) * 256 + c.attr);
    EXPECT_EQ(AttributeSgrFrom(c.shown, c.attr), c.sgr);
  }
}

}  // namespace
