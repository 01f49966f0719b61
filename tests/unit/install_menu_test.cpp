// SPDX-License-Identifier: MIT
#include "install_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program.h"
#include "scripted_console.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A run of characters in one attribute, starting at the given cell; it has to fit on its row.
struct Piece {
  int row, col;  // 0-based
  std::string text;
  std::uint8_t attr;
};

// The title screen on a cleared screen; every other cell is a white-on-blue
// blank.
const std::vector<Piece> kTitle = {
    {4, 6, "      Installation program for ", 0x39},
    {4, 37, " Melodrome Door ", 0x3C},
    {4, 53, " v2.30         ", 0x39},
    {5, 6, " Note: before running this program, you must create a subdirectory ", 0x39},
    {6, 6, "    for the Door Game files and place all of the files extracted   ", 0x39},
    {7, 6, " From MELO???.ZIP in that subdirectory.  If you have not done this ", 0x39},
    {8, 6, "                 Please exit INSTALL now and do so.                ", 0x39},
    {13, 10, "                           MENU:                           ", 0x39},
    {14, 10, "    F. FULL INSTALLATION (make new Config & Batch Files)   ", 0x3F},
    {15, 10, "    E. Exit Install Program                                ", 0x3F},
};

// Builds the whole screen as it should be, blanks first and the pieces over them, and compares
// each cell. Stray text outside the title therefore fails as well as wrong text inside it.
void ExpectTitleScreen(const Screen& screen) {
  Cell expected[Screen::Rows][Screen::Columns];
  for (auto& row : expected) {
    for (Cell& cell : row) cell = Cell{' ', 0x1F};
  }
  for (const Piece& piece : kTitle) {
    for (std::size_t i = 0; i < piece.text.size(); ++i) {
      expected[piece.row][piece.col + i] = Cell{static_cast<std::uint8_t>(piece.text[i]), piece.attr};
    }
  }
  int wrong = 0;
  for (int r = 0; r < Screen::Rows; ++r) {
    for (int c = 0; c < Screen::Columns; ++c) {
      const Cell& cell = screen.At(r, c);
      // A right cell ends the test before the counter is touched. Only the first five wrong cells
      // are reported, but all are counted for the check after the loop.
      if (cell == expected[r][c] || ++wrong > 5) continue;
      ADD_FAILURE() << "row " << r << " column " << c << ": '" << cell.ch << "' " << std::hex << int(cell.attr)
                    << ", expected '" << expected[r][c].ch << "' " << int(expected[r][c].attr);
    }
  }
  EXPECT_EQ(wrong, 0);
  // The cursor waits behind the last entry, and writing goes on in white on blue.
  EXPECT_EQ(screen.CursorRow(), 15);
  // The last entry starts in column 10 and is 59 characters wide, and 10 + 59 = 69.
  EXPECT_EQ(screen.CursorCol(), 69);
  EXPECT_EQ(screen.Attribute(), 0x1F);
}

TEST(InstallMenu, TheTitleScreenCellByCell) {
  ScriptedConsole scripted("e");
  // The menu draws on the screen as it finds it, so the colour and the clearing are done here
  // first.
  scripted.console.SetAttribute(0x1F);
  scripted.console.ClearScreen();
  EXPECT_EQ(ShowInstallMenu(scripted.console), 'E');
  ExpectTitleScreen(scripted.console.GetScreen());
}

TEST(InstallMenu, OnlyFAndEAnswerInEitherCase) {
  struct Case {
    std::string keys;
    char choice;
    // Keys still unread after the choice.
    std::size_t left;
  };
  // "Fe" leaves one key because the first valid one ends the wait. The literals are split where a
  // following letter could be read as part of a hexadecimal escape, and the explicit length 5
  // keeps the NUL bytes in the string.
  const std::vector<Case> cases = {
      {"f", 'F', 0},
      {"E", 'E', 0},
      {"Fe", 'F', 1},
      {"0123xyzD \r\x1b" "e", 'E', 0},
      {std::string("\0;\0H" "F", 5), 'F', 0},  // F1 and Up: two ignored codes each
  };
  // Drawn with a valid key at once, this transcript is what each case must match whatever keys
  // were ignored before the choice.
  ScriptedConsole reference("e");
  ShowInstallMenu(reference.console);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ScriptedConsole scripted(c.keys);
    EXPECT_EQ(ShowInstallMenu(scripted.console), c.choice);
    EXPECT_EQ(scripted.backend.KeysLeft(), c.left);
    // Ignored keys write nothing, not even a bell.
    EXPECT_EQ(scripted.backend.transcript, reference.backend.transcript);
  }
}

// The door directory on drive D and the BBS on drive C, with the keys of a
// one-node questionnaire.
class InstallRunTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(dir_ / "d/BBS/MELO");
    fs::create_directories(dir_ / "c/BBS");
    SetEnv("MELO_DRIVE_D", (dir_ / "d").string());
    SetEnv("MELO_DRIVE_C", (dir_ / "c").string());
  }

  // Text answers end with Enter, but the drop file choice, the 1 right before "D:", is a single
  // key, and so is the decision at the end: R records, D discards. The order must follow that of
  // the questions.
  static std::string Answers(char decision) {
    return std::string("10\r60\r1\r1D:\\BBS\\MELO\rC:\\BBS\rMELO\rVelmarsh BBS\rAda Quill\r"
                       "C:\\SCORES.ANS\rC:\\SCORES.ASC\r") + decision;
  }

  // Keys are added to those waiting. Running out of them is no runtime error: ScriptExhausted
  // passes through to the test.
  int Run(const std::string& keys) {
    scripted.backend.AddKeys(keys);
    return RunOnConsole(scripted.console, RunInstall);
  }

  // Searches both drives and skips folders, so the ones made by SetUp() do not count.
  std::vector<fs::path> FilesWritten() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
  }

  const Screen& GetScreen() const { return scripted.console.GetScreen(); }

  ScriptedConsole scripted;
};

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(InstallRunTest, ExitAtTheFirstMenuLeavesTheTitleScreen) {
  EXPECT_EQ(Run("1xe"), 0);
  // This fixture sets no colour and clears nothing, so the white on blue and the cleared screen
  // come from RunInstall itself.
  ExpectTitleScreen(GetScreen());
  EXPECT_EQ(GetScreen().ClearCount(), 1u);
  EXPECT_TRUE(FilesWritten().empty());
}

TEST_F(InstallRunTest, DiscardingShowsTheTitleAgainAndAsksEverythingAgain) {
  EXPECT_EQ(Run("f" + Answers('d') + "F" + Answers('D') + "e"), 0);
  EXPECT_EQ(scripted.backend.KeysLeft(), 0u);
  // Drawn on the cleared screen at the same rows as the first time.
  ExpectTitleScreen(GetScreen());
  // One clearing at the start and one for each of the two discards.
  EXPECT_EQ(GetScreen().ClearCount(), 3u);
  const std::string& transcript = scripted.backend.transcript;
  EXPECT_EQ(Occurrences(transcript, " Melodrome Door "), 3u);
  EXPECT_EQ(Occurrences(transcript, "1.  Enter the number of games per day you want to allow."), 2u);
  EXPECT_EQ(Occurrences(transcript, "Press 1, 2 or 3"), 2u);
  // Discarded answers leave nothing on disk.
  EXPECT_TRUE(FilesWritten().empty());
}

TEST_F(InstallRunTest, RecordingWritesTheFilesAndWaitsForAKeyToEnd) {
  // Without the last key the flow stops at the final prompt.
  EXPECT_THROW(Run("F" + Answers('R')), ScriptExhausted);
  EXPECT_EQ(GetScreen().RowText(8), "Now creating D:\\BBS\\MELO\\MELO.CFG and Batch Files........Done.");
  const std::string prompt = "                        <Press Any Key to Exit>";
  // The prompt falls on row 9 because the batch writer ends its line after "Done.".
  EXPECT_EQ(GetScreen().RowText(9), prompt);
  EXPECT_EQ(GetScreen().CursorRow(), 9);
  EXPECT_EQ(GetScreen().CursorCol(), static_cast<int>(prompt.size()));
  for (int col = 0; col < static_cast<int>(prompt.size()); ++col) EXPECT_EQ(GetScreen().At(9, col).attr, 0x1F);
  EXPECT_EQ(scripted.backend.delays, (std::vector<int>{1000, 500, 500}));
  EXPECT_EQ(ReadFile(dir_ / "d/BBS/MELO/MELO.CFG"),
            "C:\\BBS\\\r\nDORINFO1.DEF\r\nN\r\n10\r\n60\r\nAda Quill\r\nVelmarsh BBS\r\nC:\\SCORES.ANS\r\nC:\\SCORES.ASC\r\n");
  EXPECT_TRUE(fs::exists(dir_ / "c/BBS/MELO.BAT"));

  // Any key then clears the screen and ends; the menu does not come back.
  ScriptedConsole whole("F" + Answers('R') + "m");
  // The run above was cut off by the exception, so the flow is played from the start on a new
  // console and its files are written over.
  EXPECT_EQ(RunOnConsole(whole.console, RunInstall), 0);
  EXPECT_EQ(whole.backend.KeysLeft(), 0u);
  const Screen& screen = whole.console.GetScreen();
  EXPECT_EQ(screen.ClearCount(), 3u);
  for (int row = 0; row < Screen::Rows; ++row) EXPECT_EQ(screen.RowText(row), "");
  // RowText() tells nothing about colour, so one cell in the middle is looked at for the
  // attribute.
  EXPECT_EQ(screen.At(12, 40).attr, 0x1F);
  EXPECT_EQ(Occurrences(whole.backend.transcript, " Melodrome Door "), 1u);
}

}  // namespace
