// SPDX-License-Identifier: MIT
#include "delete_song.h"

#include <cstdint>
#include <string>

#include "dos_files.h"
#include "line_input.h"
#include "menu.h"
#include "song_file.h"
#include "text.h"

namespace {

// Copies SONGS.DAT into songs.Tmp without the target song, then puts the
// copy in its place in one step: at no moment is there no SONGS.DAT, and a
// failure before the replacement leaves SONGS.DAT as it was. The records are
// copied as they stand: the header unchanged, each song with its new number.
// SONGS.DAT stays locked from the open to the replacement, so an add of
// another session waits and then appends to the new file. The file must be
// the one whose songs the sysop was shown: another session's deletion put a
// new one in its place, numbered anew, and the song confirmed may now have
// another number. Then nothing is deleted and false comes back.
bool RewriteWithout(std::int16_t target, const SongFile& counted, LockWait& wait) {
  SongFile source(SongFileOpenName);
  source.ResetLocked(file_rules::Lock::Exclusive, &wait);
  if (!source.SameFileAs(counted)) {
    source.Close();
    return false;
  }
  // The new version replaces the very file read: named as the source is, so
  // that on a disk that tells letter case apart it is found the same way.
  SongFile copy(SongFileOpenName);
  copy.RewriteAside(SongTempName);
  bool header = true;
  std::int16_t written = 0;
  while (!source.Eof()) {
    SongBytes record = source.ReadBytes();
    if (header) {
      header = false;
    } else if (SongNumberOf(record) == target) {
      continue;
    } else {
      SetSongNumber(record, ++written);
    }
    copy.WriteBytes(record);
  }
  copy.Commit(false, Where::current(), &source);
  // The old file, only read and no longer named, is closed quietly as it
  // goes (a host that renames only over closed files closed it already): a
  // failure there cannot touch the new one, which is in place.
  return true;
}

}  // namespace

void DeleteSong(Console& console) {
  SongFile file(SongFileOpenName);
  file.Reset();
  const auto n = static_cast<std::int16_t>(file.Size());
  file.Close();
  const auto songs = static_cast<std::int16_t>(n - 1);

  console.WriteLine("Delete a Song From SONGS.DAT");
  console.Write("There are ");
  console.WriteNumber(songs);
  console.Write(" songs in SONGS.DAT numbered 1 to ");
  console.WriteNumber(songs);
  console.WriteLine();

  console.Write("Enter the number of the song you wish to delete: ");
  std::string typed = ReadLine(console, 8);
  while (typed == "0") typed = ReadLine(console, 8);

  console.WriteLine("Delete Song # " + typed + ".  Are you sure? Y/N ");
  if (ReadKeyAmong(console, "YN", true) == 'N') {
    ShowMainMenu(console);
    return;
  }

  console.Write("Deleting song # " + typed + " from SONGS.DAT.....");
  bool deleted = false;
  const bool had_it = WaitingOnScreen(console, [&](LockWait& wait) {
    deleted = RewriteWithout(static_cast<std::int16_t>(TextToNumber(typed).value), file, wait);
  });
  if (!deleted) {
    console.WriteLine();
    console.WriteLine(had_it ? "SONGS.DAT changed while the question was asked: nothing was deleted."
                             : "SONGS.DAT is still in use by another session: nothing was deleted.");
    console.Delay(1000);
    ShowMainMenu(console);
    return;
  }
  console.WriteLine("Done.");
  console.Delay(1000);
  ShowMainMenu(console);
}
