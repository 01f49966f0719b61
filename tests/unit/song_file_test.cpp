// SPDX-License-Identifier: MIT
#include "song_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "add_song.h"
#include "dos_error.h"
#include "dos_paths.h"
#include "file_faults.h"
#include "program.h"
#include "scripted_console.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Numbered(const char* prefix, int n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

SongRecord Song(char level, std::string clue, std::string title, std::string lyrics, std::int16_t number) {
  SongRecord song;
  song.Level = level;
  song.Clue = clue;
  song.Title = title;
  song.Lyrics = lyrics;
  song.Number = number;
  return song;
}

TEST(SongRecord, LaysOutTheFourHundredAndOneBytes) {
  SongRecord song = Song('3', "clue", "Title", "la la", -2);
  SongBytes bytes = EncodeSongRecord(song);
  EXPECT_EQ(bytes[0], '3');
  EXPECT_EQ(bytes[1], 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[2]), 4), "clue");
  EXPECT_EQ(bytes[162], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[163]), 5), "Title");
  EXPECT_EQ(bytes[238], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[239]), 5), "la la");
  EXPECT_EQ(bytes[399], 0xFE);  // -2, little-endian
  EXPECT_EQ(bytes[400], 0xFF);
  // Bytes past each text's length are zeros.
  for (std::size_t i : {6u, 161u, 168u, 237u, 244u, 398u}) EXPECT_EQ(bytes[i], 0) << i;

  SongRecord back = DecodeSongRecord(bytes);
  EXPECT_EQ(back.Level, '3');
  EXPECT_EQ(back.Clue.View(), "clue");
  EXPECT_EQ(back.Title.View(), "Title");
  EXPECT_EQ(back.Lyrics.View(), "la la");
  EXPECT_EQ(back.Number, -2);
}

TEST(SongRecord, DamagedLengthBytesAreCutToTheCapacity) {
  SongBytes bytes{};
  bytes.fill(0xFF);
  SongRecord song = DecodeSongRecord(bytes);
  EXPECT_EQ(song.Clue.length, 160);
  EXPECT_EQ(song.Title.length, 75);
  EXPECT_EQ(song.Lyrics.length, 160);
  EXPECT_EQ(song.Number, -1);
}

TEST(Scrambling, AddsTheOffsetToEachCharacterAndUndoesItForEveryByte) {
  ShortString<255> all;
  std::string bytes;
  for (int b = 0; b < 255; ++b) bytes.push_back(static_cast<char>(b + 1));
  all = bytes;
  ScrambleText(all);
  for (int i = 0; i < 255; ++i) {
    ASSERT_EQ(static_cast<std::uint8_t>(all.chars[i]), static_cast<std::uint8_t>(i + 1 + TextOffset)) << i;
  }
  UnscrambleText(all);
  EXPECT_EQ(all.View(), bytes);

  ShortString<75> title("ab");
  title.chars[2] = 'z';  // past the length: not a character of the text
  ScrambleText(title);
  EXPECT_EQ(title.chars[2], 'z');
  ShortString<75> empty;
  ScrambleText(empty);
  EXPECT_EQ(empty.length, 0);
}

class SongFileTest : public TempDirTest {};

TEST_F(SongFileTest, CreatingGivesTheHeaderAlone) {
  WriteFile("songs.dat", std::string(5000, 'x'));
  std::vector<SongRecord> none;
  CreateSongFile(none);
  EXPECT_EQ(ReadFile("songs.dat"), "R" + std::string(400, '\0'));
}

TEST_F(SongFileTest, RecordsGoInAndComeBackInOrder) {
  std::vector<SongRecord> none;
  CreateSongFile(none);
  SongFile file(SongFileName);
  file.Reset();
  file.Seek(1);
  for (std::int16_t n = 1; n <= 3; ++n) file.Write(Song('1', "c", Numbered("t", n), "l", n));
  file.Close();
  EXPECT_EQ(fs::file_size(dir_ / "SONGS.DAT"), 1604u);

  SongFile reader(SongFileOpenName);
  reader.Reset();
  EXPECT_EQ(reader.Size(), 4);
  EXPECT_EQ(reader.Read().Level, 'R');
  for (std::int16_t n = 1; n <= 3; ++n) {
    SongRecord song = reader.Read();
    EXPECT_EQ(song.Number, n);
    EXPECT_EQ(song.Title.View(), Numbered("t", n));
  }
  EXPECT_TRUE(reader.Eof());
}

TEST_F(SongFileTest, ExistsFindsAnEntryOfAnyKindInAnyCase) {
  EXPECT_FALSE(SongFileExists());
  struct Case {
    const char* name;
    bool folder;
  };
  const Case cases[] = {{"SONGS.DAT", false}, {"songs.dat", false}, {"Songs.Dat", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.folder) fs::create_directory(c.name);
    else WriteFile(c.name, "");
#ifndef _WIN32  // a read-only file cannot be removed on Windows
    if (!c.folder) ::chmod(c.name, 0444);
#endif
    EXPECT_TRUE(SongFileExists());
    fs::remove(c.name);
  }
  WriteFile("SONGS.DAT.BAK", "");
  WriteFile("SONGS", "");
  EXPECT_FALSE(SongFileExists());
}

// A read of the folder that fails (as readdir does on a 32-bit host for a
// large inode number) is an error, never "no such file": taking it for the
// end of the folder would let adding a song empty SONGS.DAT.
TEST_F(SongFileTest, AFolderThatCannotBeReadIsAnErrorNotAMissingFile) {
  std::string songs(802, 'x');  // the header and one song
  songs[0] = 'R';
  std::fill(songs.begin() + 1, songs.begin() + 401, '\0');
  songs[401] = '1';
  WriteFile("songs.dat", songs);  // found only by a case-insensitive search
  std::string found = "unchanged";
  ArmFileFault(FileCall::ListFolder, 1, EOVERFLOW);
  EXPECT_EQ(FindFirst("SONGS.DAT", 63, found), dos::AccessDenied);
  EXPECT_EQ(found, "unchanged");
#ifndef _WIN32  // Windows finds each name's stored spelling without a listing
  ArmFileFault(FileCall::ListFolder, 1, EOVERFLOW);
  EXPECT_NE(ResolvePath("SONGS.DAT").error, 0);
#endif
  ArmFileFault(FileCall::ListFolder, 1, EOVERFLOW);
  // Adding looks for the name itself then, finds the file, and adds to it.
  ScriptedConsole scripted("1\r\rT\r\r\ra");
  EXPECT_EQ(RunOnConsole(scripted.console, AddSong), 0);
  DisarmFileFaults();
  std::string after = ReadFile("songs.dat");
  EXPECT_EQ(after.size(), 3u * 401);
  EXPECT_EQ(after.substr(0, songs.size()), songs);
}

}  // namespace
