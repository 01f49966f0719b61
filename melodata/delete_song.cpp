// SPDX-License-Identifier: MIT
#include "delete_song.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dos_files.h"
#include "line_input.h"
#include "menu.h"
#include "song_file.h"
#include "text.h"

namespace {

// What the sysop was shown: how many records SONGS.DAT held and a hash of
// them, so that a deletion can tell whether the song numbers still name the
// same songs. Another session's add puts a new file in place with the same
// records and one more after them; another deletion numbers them anew.
struct Counted {
  long records = 0;
  std::uint64_t hash = 0;  // each record's hash, folded in order
  void Add(const SongBytes& record) {
    const std::string_view bytes(reinterpret_cast<const char*>(record.data()), record.size());
    hash = (hash ^ std::hash<std::string_view>{}(bytes)) * 1099511628211ULL;
  }
};

// Copies SONGS.DAT into songs.Tmp without the target song, then puts the
// copy in its place in one step: at no moment is there no SONGS.DAT, and a
// failure before the replacement leaves SONGS.DAT as it was. The records are
// copied as they stand: the header unchanged, each song with its new number.
// SONGS.DAT stays locked from the open to the replacement, so an add of
// another session waits and then adds to the new file. The songs must be
// the ones the sysop was shown, as far as they went: after another
// session's deletion the song confirmed may now have another number. Then
// nothing is deleted and false comes back.
bool RewriteWithout(std::int16_t target, const Counted& counted, LockWait& wait) {
  SongFile source(SongFileOpenName);
  source.ResetLocked(file_rules::Lock::Exclusive, &wait);
  if (source.Size() < counted.records) {
    source.Close();
    return false;
  }
  // The new version replaces the very file read: named as the source is, so
  // that on a disk that tells letter case apart it is found the same way.
  SongFile copy(SongFileOpenName);
  copy.RewriteAside(SongTempName);
  Counted now;
  bool header = true;
  std::int16_t written = 0;
  while (!source.Eof()) {
    SongBytes record = source.ReadBytes();
    if (now.records < counted.records) {
      now.Add(record);
      ++now.records;
    }
    if (header) {
      header = false;
    } else if (SongNumberOf(record) == target) {
      continue;
    } else {
      SetSongNumber(record, ++written);
    }
    copy.WriteBytes(record);
  }
  if (now.hash != counted.hash) return false;  // the new version, not committed, goes; SONGS.DAT stays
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
  Counted counted;
  for (; counted.records < file.Size(); ++counted.records) counted.Add(file.ReadBytes());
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
    deleted = RewriteWithout(static_cast<std::int16_t>(TextToNumber(typed).value), counted, wait);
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
