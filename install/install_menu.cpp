// SPDX-License-Identifier: MIT
#include "install_menu.h"

#include <cstdint>
#include <string_view>

#include "door_batch.h"
#include "node_config.h"
#include "questionnaire.h"
#include "text.h"

namespace {

// Draws the title screen from coloured pieces of text and runs the installer as a loop around it.
// Each pass shows the menu, then asks the questions; only E or a recorded set of answers ends the
// loop. The colour is console state that stays set after a write, so the drawing code sets it
// before each piece.
constexpr std::uint8_t Margin = 0x1F;    // white on blue
// The high hex digit is the background and the low one the text: 3 is cyan, 9 light blue.
constexpr std::uint8_t Banner = 0x39;    // light blue on cyan
constexpr std::uint8_t Product = 0x3C;   // light red on cyan
constexpr std::uint8_t Entry = 0x3F;     // white on cyan

// Leaves its attribute set, so a plain Write after it continues in the same colour.
void WriteIn(Console& console, std::uint8_t attribute, std::string_view text) {
  console.SetAttribute(attribute);
  console.Write(text);
}

}  // namespace

char ShowInstallMenu(Console& console) {
  console.SetAttribute(Margin);
  // From row 1 this puts the title on row 5 and the note on rows 6 to 9; the four line ends
  // further down put MENU on row 14.
  console.Write("\r\n\r\n\r\n\r\n");

  WriteIn(console, Margin, "      ");
  WriteIn(console, Banner, "      Installation program for ");
  WriteIn(console, Product, " Melodrome Door ");
  WriteIn(console, Banner, " v2.30         ");
  console.WriteLine();

  // Four lines of the same length: a cyan box.
  static constexpr std::string_view note[] = {
      " Note: before running this program, you must create a subdirectory ",
      "    for the Door Game files and place all of the files extracted   ",
      " From MELO???.ZIP in that subdirectory.  If you have not done this ",
      "                 Please exit INSTALL now and do so.                ",
  };
  for (std::string_view line : note) {
    WriteIn(console, Margin, "      ");
    WriteIn(console, Banner, line);
    console.WriteLine();
  }

  console.SetAttribute(Margin);
  console.Write("\r\n\r\n\r\n\r\n");
  WriteIn(console, Margin, "          ");
  // The menu rows are padded with blanks to the same length, 59 characters, to form one block; a
  // changed label needs its padding adjusted.
  WriteIn(console, Banner, "                           MENU:                           ");
  console.WriteLine();
  WriteIn(console, Margin, "          ");
  WriteIn(console, Entry, "    F. FULL INSTALLATION (make new Config & Batch Files)   ");
  console.WriteLine();
  WriteIn(console, Margin, "          ");
  WriteIn(console, Entry, "    E. Exit Install Program                                ");
  // Without this, whatever is written next would continue in the colour of the menu entries.
  console.SetAttribute(Margin);

  return ReadKeyAmong(console, "FE", true);
}

void RunInstall(Console& console) {
  console.SetAttribute(Margin);
  console.ClearScreen();
  for (;;) {
    // E leaves the title screen on the console.
    if (ShowInstallMenu(console) == 'E') return;
    // The result is local to this pass, so discarded answers are not carried into the next one.
    QuestionnaireResult result = RunQuestionnaire(console);
    if (result.Decision == 'R') {
      // The configurations come first because this call prints the progress line that
      // WriteDoorBatch then completes with "Done.".
      WriteNodeConfigs(console, result.Answers);
      WriteDoorBatch(console, result.Answers);
      console.Write("                        <Press Any Key to Exit>");
      console.ReadKey();
      console.ClearScreen();
      return;
    }
    // Discarded: the title screen again on the cleared screen, and every
    // question afresh.
  }
}
