// SPDX-License-Identifier: MIT
#include "menu.h"

#include <gtest/gtest.h>

#include "dos_error.h"
#include "program.h"
#include "scripted_console.h"

namespace {

const char* const kMenuRows[] = {
    "Melodrome Song Data File Utility.",
    "",
    "",
    "1. Add a song to Data File.",
    "2. Print a Songlist.",
    "3. Delete a song from Data File.",
    "4. Exit Program.",
};

void ExpectMenuOnScreen(const Screen& screen) {
  for (int row = 0; row < 7; ++row) EXPECT_EQ(screen.RowText(row), kMenuRows[row]) << "row " << row;
  for (int row = 7; row < Screen::Rows; ++row) EXPECT_EQ(screen.RowText(row), "") << "row " << row;
  EXPECT_EQ(screen.CursorRow(), 7);
  EXPECT_EQ(screen.CursorCol(), 0);
}

TEST(MainMenu, ShowsItsSevenLinesFromTheTopAndWaitsBelowThem) {
  ScriptedConsole scripted;
  scripted.console.Write("left over from before");
  ShowMainMenu(scripted.console);
  ExpectMenuOnScreen(scripted.console.GetScreen());
}

TEST(MainMenu, FourEndsAtOnceAndLeavesTheMenuOnScreen) {
  ScriptedConsole scripted("4");
  EXPECT_EQ(RunOnConsole(scripted.console, RunMelodata), 0);
  ExpectMenuOnScreen(scripted.console.GetScreen());
  EXPECT_EQ(scripted.backend.KeysLeft(), 0u);
}

TEST(MainMenu, OtherKeysAndTwoCodeKeysChangeNothing) {
  // 0, 5-9, letters, a blank, Enter, Esc, then F1 (0, 59) and Up (0, 72):
  // each code is a key press of its own, ignored without a sound or a redraw.
  ScriptedConsole scripted(std::string("056789aZ \r\x1b\0;\0H", 16) + "4");
  EXPECT_EQ(RunOnConsole(scripted.console, RunMelodata), 0);
  EXPECT_EQ(scripted.backend.KeysLeft(), 0u);
  EXPECT_EQ(scripted.console.GetScreen().ClearCount(), 1u);
  EXPECT_EQ(scripted.console.GetScreen().BellCount(), 0u);
  ExpectMenuOnScreen(scripted.console.GetScreen());
}

TEST(MainMenu, TheSecondCodeOfATwoCodeKeyActsByItsOwnCharacter) {
  // Alt+Z gives 0 then 44 (","): both ignored. Alt+B gives 0 then 48 ("0"):
  // ignored. A key whose scan code is 52 (the character "4") ends the
  // program, as "4" does.
  ScriptedConsole scripted(std::string("\0,\0" "0\0" "4", 6));
  EXPECT_EQ(RunOnConsole(scripted.console, RunMelodata), 0);
  EXPECT_EQ(scripted.backend.KeysLeft(), 0u);
}

TEST(MainMenu, CtrlBreakAtTheMenuEndsWith255) {
  ScriptedConsole scripted("5\x03");
  EXPECT_EQ(RunOnConsole(scripted.console, RunMelodata), CtrlBreakExitCode);
  EXPECT_EQ(scripted.console.GetScreen().RowText(7), "^C");
}

}  // namespace
