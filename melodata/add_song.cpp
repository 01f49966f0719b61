// SPDX-License-Identifier: MIT
#include "add_song.h"

#include <vector>

#include "dos_error.h"
#include "dos_paths.h"
#include "line_input.h"
#include "menu.h"
#include "song_file.h"
#include "text.h"

namespace {

// Two typed lines joined by a blank: the first of up to `first_capacity`
// characters, the second of up to 80. The caller's text keeps what fits.
std::string ReadTwoLines(Console& console, int first_capacity) {
  std::string first = ReadLine(console, first_capacity);
  std::string second = ReadLine(console, 80);
  return JoinText(JoinText(first, " "), second);
}

}  // namespace

void AddSong(Console& console) {
  SongRecord song;
  console.ClearScreen();
  console.WriteLine("Add a Song to the Database.");
  console.WriteLine("Choose difficulty Level:");
  console.WriteLine("1. Beginner");
  console.WriteLine("2. Intermediate");
  console.WriteLine("3. Advanced");
  console.WriteLine("4. Expert");
  console.WriteLine("5. Bonus");
  song.Level = ReadKeyAmong(console, "12345", false);
  console.WriteChar(song.Level);
  console.WriteLine();

  console.WriteLine("Enter Song Clue. 2 lines.  Press Enter when done.");
  song.Clue = ReadTwoLines(console, 160);
  console.WriteLine();
  ScrambleText(song.Clue);

  console.WriteLine("Enter Song Title. 75 Characters max. Press Enter when done.");
  song.Title = ReadLine(console, 75);
  console.WriteLine();
  ScrambleText(song.Title);

  console.WriteLine("Enter Lyrics. 2 lines. Press Enter when Done.");
  console.WriteLine("note: lyrics will not be shown in Bonus Round.");
  song.Lyrics = ReadTwoLines(console, 160);
  console.WriteLine();
  ScrambleText(song.Lyrics);

  console.WriteLine("Press A to add this song or D to discard.");
  while (ReadKeyAmong(console, "AD", true) == 'A') {
    std::vector<SongRecord> added{song};
    // Started in another folder than the door's, the add makes a SONGS.DAT
    // there: the end of the program says where.
    const bool new_file = !SongFileExists();
    // Another session holding SONGS.DAT too long loses nothing typed: the
    // song is offered again.
    if (!WaitingOnScreen(console, [&](LockWait& wait) { AppendSongs(added, {}, nullptr, &wait); })) {
      console.WriteLine("SONGS.DAT is still in use by another session: the song was not added.");
      console.WriteLine("Press A to add this song or D to discard.");
      continue;
    }
    console.WriteLine("Song added to SONGS.DAT");
    if (new_file && SongFileExists()) {
      console.AddClosingNote("there was no SONGS.DAT here: a new one was made, " +
                             ShownHostPath(ResolvePath(SongFileName).path) +
                             "; the door reads the SONGS.DAT of its own folder");
    }
    console.Delay(1000);
    break;
  }
  ShowMainMenu(console);
}
