// SPDX-License-Identifier: MIT
#pragma once
// SONGS.DAT: 401-byte records, the header record first, song n at record n.
// The song texts are stored scrambled: each character plus TextOffset.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dos_files.h"
#include "short_string.h"

inline constexpr int SongRecordSize = 401;
inline constexpr std::uint8_t TextOffset = 42;

inline constexpr const char* SongFileName = "SONGS.DAT";   // testing, creating, adding, the new copy
inline constexpr const char* SongFileOpenName = "Songs.dat";  // listing, deleting, the list heading
inline constexpr const char* SongTempName = "songs.Tmp";
inline constexpr const char* SongBackupName = "SONGS.BAK";  // the library before the last bulk change

// The song numbers are 16-bit: the header and 32767 records at the most.
// A longer file is none that this utility or a door made, and is refused
// before anything of it is read or copied.
inline constexpr long LargestSongRecords = 32767;
inline constexpr long long LargestSongFile = LargestSongRecords * SongRecordSize;

struct SongRecord {
  char Level = '0';  // "1" to "5", "R" in the header
  ShortString<160> Clue;
  ShortString<75> Title;
  ShortString<160> Lyrics;
  std::int16_t Number = 0;  // the song's record position; 0 in the header
};

// The header has the same layout: Level "R", three empty texts, Number 0.
using HeaderRecord = SongRecord;

using SongBytes = std::array<std::uint8_t, SongRecordSize>;

// The 401 bytes of a record. Bytes past a text's length are zeros.
SongBytes EncodeSongRecord(const SongRecord& record);
// A length byte above its text's capacity (a damaged file) is cut to the
// capacity, so a record read from any bytes is a valid record.
SongRecord DecodeSongRecord(const SongBytes& bytes);

// What a list line shows of a record, read from its bytes without the rest:
// the level, the title as stored (scrambled) and the number.
struct SongListing {
  char Level = '0';
  ShortString<75> Title;
  std::int16_t Number = 0;
};
SongListing ListingOf(const SongBytes& bytes);

// The Number field of a record's bytes, read and written in place.
std::int16_t SongNumberOf(const SongBytes& bytes);
void SetSongNumber(SongBytes& bytes, std::int16_t number);

// (The bound is the capacity as well as the length, so that the compiler
// can see the loop stays inside the text.)
template <int N>
void ScrambleText(ShortString<N>& text) {
  const int length = text.length < N ? text.length : N;
  for (int i = 0; i < length; ++i) text.chars[i] = static_cast<char>(static_cast<std::uint8_t>(text.chars[i]) + TextOffset);
}

// Stored bytes back to their text, in place.
inline void UnscrambleBytes(char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(static_cast<std::uint8_t>(bytes[i]) - TextOffset);
}

template <int N>
void UnscrambleText(ShortString<N>& text) {
  UnscrambleBytes(text.chars, static_cast<std::size_t>(text.length < N ? text.length : N));
}

// An entry named SONGS.DAT of any kind (hidden, read-only, a folder) exists
// in the current directory.
bool SongFileExists();

// A failure at SONGS.DAT with what the sysop can do about it: a file not
// found is looked for in the wrong folder; a damaged one (error 100) has
// the check, the backup and the export and import round trip. Any other
// failure comes back as it is.
DosError WithSongFileHint(const DosError& error);

// Creates SONGS.DAT holding the header and `songs`, numbered from 1. The
// file appears complete, on the disk, in one step; if another session made
// one since it was found missing, theirs is kept (and false comes back,
// nothing written).
bool CreateSongFile(std::vector<SongRecord>& songs, Where where = Where::current());

// Appends songs after the last record of SONGS.DAT, as adding does: the file
// made with them if missing, else its records counted and the songs put
// after them under its lock (so that another session's add or delete cannot
// come between), each numbered with the 16-bit record count before it.
// `room`, given the record count, may refuse: then nothing is written (a
// missing file is not made) and false comes back. The file with the songs
// is written aside and takes the name in one step once it is on the disk:
// a failure, a kill or a power cut leaves SONGS.DAT as it was or with
// every song added, and signals wait until the change is made or given up.
//
// With `backup` (a bulk change), an existing SONGS.DAT is first copied whole
// to SONGS.BAK (replaced in one step, with SONGS.DAT's owner, group and
// permissions), under the lock; `backup->kept` says whether there was a
// file to keep.
struct SongBackup {
  bool kept = false;
  long songs = 0;  // how many songs the file kept held
};
// With `wait`, a wait for another session's lock is spent as it says.
bool AppendSongs(std::vector<SongRecord>& songs, const std::function<bool(long records)>& room = {},
                 SongBackup* backup = nullptr, LockWait* wait = nullptr);

class Console;
// Runs `change` at the menu with its wait for another session's lock on
// SONGS.DAT said on the screen's last row, in pauses that Ctrl-C cuts short;
// the row comes back afterwards. False when that session held the file too
// long (nothing was changed); any other failure goes on as it came.
bool WaitingOnScreen(Console& console, const std::function<void(LockWait& wait)>& change);

// Puts the songs in place of every song of SONGS.DAT, numbered from 1,
// behind a new header: under the lock, the old file is copied whole to SONGS.BAK
// (told in `backup`), then the new version is written aside and renamed
// over it, so that the name holds the old library or the new one at every
// moment. A missing SONGS.DAT is made, as AppendSongs makes it. At most
// 32766 songs.
void ReplaceSongs(std::vector<SongRecord>& songs, SongBackup& backup);

// SONGS.DAT as a record file of songs.
class SongFile {
 public:
  explicit SongFile(std::string name) : file_(std::move(name), SongRecordSize) {
    file_.Bound(LargestSongFile, "32767 records");
  }

  void Reset(Where where = Where::current()) { file_.Reset(ModeReadWrite, where); }
  // Open for reading and writing under a lock on the whole file, waiting
  // for another session that holds one: adding and deleting lock it
  // exclusively, listing shares it.
  void ResetLocked(file_rules::Lock lock, LockWait* wait = nullptr, Where where = Where::current()) {
    file_.ResetLocked(lock, wait, where);
  }
  void Rewrite(Where where = Where::current()) { file_.Rewrite(where); }
  // A new version of the file written aside under `temp_name`, put in the
  // file's place by Commit.
  void RewriteAside(std::string_view temp_name, Where where = Where::current()) {
    file_.RewriteAside(temp_name, where);
  }
  bool Commit(bool keep_if_appeared = false, Where where = Where::current(), SongFile* replaced = nullptr) {
    return file_.Commit(keep_if_appeared, where, replaced != nullptr ? &replaced->file_ : nullptr);
  }
  long Size(Where where = Where::current()) const { return file_.Size(where); }
  bool Eof(Where where = Where::current()) const { return file_.Eof(where); }
  void Seek(long record, Where where = Where::current()) { file_.Seek(record, where); }
  SongRecord Read(Where where = Where::current());
  void Write(const SongRecord& record, Where where = Where::current());
  // The record's bytes as they stand, for copying it unchanged.
  SongBytes ReadBytes(Where where = Where::current());
  void WriteBytes(const SongBytes& bytes, Where where = Where::current());
  void Close(Where where = Where::current()) { file_.Close(where); }
  RecordFile& File() { return file_; }
  bool SameFileAs(const SongFile& other) const { return file_.SameFileAs(other.file_); }

 private:
  RecordFile file_;
};
