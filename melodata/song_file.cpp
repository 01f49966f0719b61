// SPDX-License-Identifier: MIT
#include "song_file.h"

#include <algorithm>
#include <cstring>

#include "dos_error.h"
#include "dos_paths.h"
#include "host.h"
#include "console.h"
#include "program.h"
#include "text.h"

namespace {

// The header of a new file: level "R", three empty texts, number 0.
HeaderRecord NewHeader() {
  HeaderRecord header;
  header.Level = 'R';
  return header;
}

template <int N>
std::size_t PutText(SongBytes& bytes, std::size_t offset, const ShortString<N>& text) {
  bytes[offset] = text.length;
  std::memcpy(&bytes[offset + 1], text.chars, text.length);  // the rest stays zero
  return offset + 1 + N;
}

template <int N>
std::size_t GetText(const SongBytes& bytes, std::size_t offset, ShortString<N>& text) {
  std::size_t length = std::min<std::size_t>(bytes[offset], N);
  text.Assign({reinterpret_cast<const char*>(&bytes[offset + 1]), length});
  return offset + 1 + N;
}

}  // namespace

SongBytes EncodeSongRecord(const SongRecord& record) {
  SongBytes bytes{};
  bytes[0] = static_cast<std::uint8_t>(record.Level);
  std::size_t offset = PutText(bytes, 1, record.Clue);
  offset = PutText(bytes, offset, record.Title);
  PutText(bytes, offset, record.Lyrics);  // the Number follows at 399
  SetSongNumber(bytes, record.Number);
  return bytes;
}

constexpr std::size_t kNumberOffset = 399;

std::int16_t SongNumberOf(const SongBytes& bytes) {
  return static_cast<std::int16_t>(bytes[kNumberOffset] | (bytes[kNumberOffset + 1] << 8));
}

void SetSongNumber(SongBytes& bytes, std::int16_t number) {
  auto bits = static_cast<std::uint16_t>(number);
  bytes[kNumberOffset] = static_cast<std::uint8_t>(bits & 0xFF);
  bytes[kNumberOffset + 1] = static_cast<std::uint8_t>(bits >> 8);
}

SongListing ListingOf(const SongBytes& bytes) {
  SongListing listing;
  listing.Level = static_cast<char>(bytes[0]);
  GetText(bytes, 162, listing.Title);
  listing.Number = SongNumberOf(bytes);
  return listing;
}

SongRecord DecodeSongRecord(const SongBytes& bytes) {
  SongRecord record;
  record.Level = static_cast<char>(bytes[0]);
  std::size_t offset = GetText(bytes, 1, record.Clue);
  offset = GetText(bytes, offset, record.Title);
  GetText(bytes, offset, record.Lyrics);
  record.Number = SongNumberOf(bytes);
  return record;
}

DosError WithSongFileHint(const DosError& error) {
  if (UpperCase(error.Name()) != SongFileName) return error;
  DosError told = error;
  const std::string reason = error.Reason().empty() ? DosErrorText(error.Code()) : error.Reason();
  if (error.Code() == dos::FileNotFound) {
    told.Because(reason + "; run melodata in the door's folder, where SONGS.DAT is");
  } else if (error.Code() == dos::DiskReadError) {
    told.Because(reason + "; SONGS.DAT is damaged: melodata --check tells what is wrong, " + SongBackupName +
                 " (if there is one) holds the library before the last import, and melodata --export songs.csv "
                 "then melodata --import songs.csv --replace writes the songs anew");
  }
  return told;
}

bool SongFileExists() {
  std::string found;
  int error = FindFirst(SongFileName, 63, found);
  if (error == 0) return true;
  if (error == dos::NoMoreFiles) return false;
  // The folder could not be searched (it may be entered but not listed):
  // look for the name itself. Taking it for absent would let the caller
  // create the file anew over the songs.
  HostPath resolved = ResolvePath(SongFileName);
  if (resolved.error == 0 && host::Look(resolved.path).exists) return true;
  throw DosError(error).About("search the current directory for", SongFileName, ShownHostPath(resolved.path));
}

bool CreateSongFile(std::vector<SongRecord>& songs, Where where) {
  HoldSignals hold;  // no new file cut short is left behind
  SongFile file(SongFileName);
  file.RewriteAside({}, where);
  file.Write(NewHeader(), where);
  std::int16_t number = 0;
  for (SongRecord& song : songs) {
    song.Number = ++number;
    file.Write(song, where);
  }
  return file.Commit(true, where);  // another session's new file, made since it was found missing, stays
}

namespace {

// SONGS.DAT opened under its exclusive lock. False when it went away while
// this session waited for it (another session's import made it and took it
// away again): the first time only, for the caller to start again.
bool LockedUnlessGone(SongFile& file, int attempt, LockWait* wait = nullptr) {
  try {
    file.ResetLocked(file_rules::Lock::Exclusive, wait);
    return true;
  } catch (const DosError& error) {
    if (error.Code() != dos::FileNotFound || attempt > 0) throw;
    return false;
  }
}

// SONGS.DAT, open under its lock, copied whole to SONGS.BAK, which takes
// its place in one step with SONGS.DAT's owner, group and permissions: a
// backup says no more, and to no one else, than the library itself.
void KeepBackup(SongFile& source, SongBackup& backup) {
  SongFile copy(SongBackupName);
  copy.RewriteAside({});
  copy.File().TakeIdentityOf(source.File());
  source.File().CopyTo(copy.File());
  copy.Commit();
  backup.kept = true;
  backup.songs = std::max<long>(source.Size() - 1, 0);
}

}  // namespace

bool WaitingOnScreen(Console& console, const std::function<void(LockWait& wait)>& change) {
  LockWait wait;
  wait.pause = [&console](int attempt) {
    if (attempt == 1) console.ShowStatusLine("SONGS.DAT is in use by another session: waiting for it, up to 10 seconds");
    console.Delay(file_rules::LockRetryPauseMs);
  };
  try {
    change(wait);
  } catch (const DosError&) {
    console.ClearStatusLine();
    if (!wait.gave_up) throw;
    return false;
  }
  console.ClearStatusLine();
  return true;
}

bool AppendSongs(std::vector<SongRecord>& songs, const std::function<bool(long records)>& room, SongBackup* backup,
                 LockWait* wait) {
  for (int attempt = 0;; ++attempt) {
    // A file that is not there is made only for songs that go into it: a
    // refusal leaves the folder as it was.
    if (!SongFileExists()) {
      if (room && !room(1)) return false;
      if (CreateSongFile(songs)) return true;
      continue;  // another session made one meanwhile: the songs go after its own
    }
    SongFile file(SongFileName);
    if (!LockedUnlessGone(file, attempt, wait)) continue;
    HoldSignals hold;  // from the copy on: no copy cut short is left behind
    // The file with the songs after its last record, written aside and put
    // in its place in one step, under the lock still: at every moment, a
    // power cut included, the name holds the songs before or all of them
    // after. Its records are counted as they are copied, the header first;
    // a copy that is not committed goes again.
    SongFile copy(SongFileName);
    copy.RewriteAside({});
    copy.WriteBytes(file.ReadBytes());
    long records = 1;
    while (!file.Eof()) {
      copy.WriteBytes(file.ReadBytes());
      ++records;
    }
    if (room && !room(records)) {
      file.Close();
      return false;
    }
    if (backup != nullptr) KeepBackup(file, *backup);
    long number = records;
    for (SongRecord& song : songs) {
      song.Number = static_cast<std::int16_t>(number++);  // the 16-bit record count
      copy.Write(song);
    }
    copy.Commit(false, Where::current(), &file);
    // The old file, only read and no longer named, is closed quietly as it
    // goes.
    return true;
  }
}

void ReplaceSongs(std::vector<SongRecord>& songs, SongBackup& backup) {
  for (int attempt = 0;; ++attempt) {
    if (!SongFileExists()) {
      // Made here for these songs; a library that another session made
      // meanwhile, and added to, is replaced after all.
      if (AppendSongs(songs, [](long records) { return records == 1; })) return;
      continue;
    }
    // Named as the delete names it, so that the new version replaces the
    // very file read.
    SongFile source(SongFileOpenName);
    if (!LockedUnlessGone(source, attempt)) continue;
    HoldSignals hold;  // no copy cut short is left behind
    KeepBackup(source, backup);
    // A new library: a new header, as a new file has it, whatever the old
    // one held (a damaged one is mended).
    SongFile copy(SongFileOpenName);
    copy.RewriteAside(SongTempName);
    copy.Write(NewHeader());
    std::int16_t number = 0;
    for (SongRecord& song : songs) {
      song.Number = ++number;
      copy.Write(song);
    }
    copy.Commit(false, Where::current(), &source);
    // The old file, only read and no longer named, is closed quietly as it
    // goes (a host that renames only over closed files closed it already): a
    // failure there cannot touch the new one, which is in place.
    return;
  }
}

SongRecord SongFile::Read(Where where) { return DecodeSongRecord(ReadBytes(where)); }

void SongFile::Write(const SongRecord& record, Where where) { WriteBytes(EncodeSongRecord(record), where); }

SongBytes SongFile::ReadBytes(Where where) {
  SongBytes bytes;  // filled by the read, or the read throws
  file_.Read(bytes, where);
  return bytes;
}

void SongFile::WriteBytes(const SongBytes& bytes, Where where) { file_.Write(bytes, where); }
