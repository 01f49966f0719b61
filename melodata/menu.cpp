// SPDX-License-Identifier: MIT
#include "menu.h"

#include <cstdint>
#include <string>

#include "add_song.h"
#include "delete_song.h"
#include "dos_error.h"
#include "song_file.h"
#include "songlist.h"
#include "text.h"

void ShowMainMenu(Console& console) {
  console.ClearScreen();
  console.WriteLine("Melodrome Song Data File Utility.");
  console.WriteLine();
  console.WriteLine();
  console.WriteLine("1. Add a song to Data File.");
  console.WriteLine("2. Print a Songlist.");
  console.WriteLine("3. Delete a song from Data File.");
  console.WriteLine("4. Exit Program.");
}

namespace {

// The menu's keys, until 4.
void RunMenu(Console& console) {
  std::int16_t choice = 0;
  ShowMainMenu(console);
  while (choice != 4) {
    // The key's character converted as a number: only "1" to "4" give 1 to
    // 4; a two-code key counts as two presses, each judged by its own code.
    char key = static_cast<char>(console.ReadKey());
    choice = static_cast<std::int16_t>(TextToNumber(std::string(1, key)).value);
    switch (choice) {
      case 1:
        AddSong(console);
        break;
      case 2:
        PrintSonglist(console);
        break;
      case 3:
        DeleteSong(console);
        break;
      default:
        break;  // no message, no sound, no redraw
    }
  }
}

}  // namespace

void RunMelodata(Console& console) {
  try {
    RunMenu(console);
  } catch (const DosError& error) {
    throw WithSongFileHint(error);
  }
}
