// SPDX-License-Identifier: MIT
#include "add_song.h"

#include <gtest/gtest.h>

#include "as_user.h"
#include "dos_error.h"
#include "song_fixture.h"

namespace {

// The keys of one whole entry: level, two clue lines, title, two lyrics
// lines, then the answer.
std::string Entry(char level, const std::string& clue1, const std::string& clue2, const std::string& title,
                  const std::string& lyrics1, const std::string& lyrics2, char answer) {
  // Only the five text lines end in Enter: the level and the answer are single keys. An empty
  // string still sends its Enter, so a blank second line is typed and not skipped.
  return std::string(1, level) + clue1 + "\r" + clue2 + "\r" + title + "\r" + lyrics1 + "\r" + lyrics2 + "\r" +
         std::string(1, answer);
}

class AddSongTest : public SongUtilityTest {};

// Starts with no SONGS.DAT, so one run has to write both the header and song 1. The stray keys are
// mixed into the input to show that they change neither the file nor the screen.
TEST_F(AddSongTest, TheFirstSongCreatesTheFileWithItsHeader) {
  // Keys other than 1-5 at the level, and other than A and D at the end, are
  // ignored; Enter does not end the level choice.
  std::string keys = "x\r9" + Entry('3', "Rolling river", "far away", "Shenandoah", "Oh Shenandoah", "", 'q');
  // The q that closed Entry is not an answer, so this key confirms the song; the lower-case letter
  // counts as A.
  keys += "a";
  ASSERT_EQ(Run(AddSong, keys), 0);
  // Nothing may be left over: an unread key would mean that a prompt was skipped or that the run
  // ended early.
  EXPECT_EQ(scripted.backend.KeysLeft(), 0u);

  std::string file = ReadFile("SONGS.DAT");
  // One header record and one song record of 401 bytes each: 2 * 401 = 802.
  ASSERT_EQ(file.size(), 802u);
  EXPECT_EQ(file.substr(0, 401), "R" + std::string(400, '\0'));
  // The clue shows the joining blank between its two lines; the lyrics keep that blank at their
  // end because their second line was empty.
  EXPECT_EQ(SongsIn(file), (std::vector<PlainSong>{{'3', "Shenandoah", 1, "Rolling river far away", "Oh Shenandoah "}}));
  // Stored scrambled, the bytes past each text zero.
  EXPECT_EQ(static_cast<std::uint8_t>(file[401 + 163]), static_cast<std::uint8_t>('S' + TextOffset));
  // The title's text starts at offset 163 of the record, and "Shenandoah" has 10 letters, so this
  // is the first byte past it.
  EXPECT_EQ(file[401 + 163 + 10], '\0');

  EXPECT_EQ(scripted.backend.delays, std::vector<int>{1000});
  // The ignored keys x, 9, Enter and q leave no trace here; of the level keys only the accepted 3
  // is echoed.
  const std::string expected_screen =
      "Add a Song to the Database.\r\nChoose difficulty Level:\r\n1. Beginner\r\n2. Intermediate\r\n"
      "3. Advanced\r\n4. Expert\r\n5. Bonus\r\n3\r\n"
      "Enter Song Clue. 2 lines.  Press Enter when done.\r\nRolling river\r\nfar away\r\n\r\n"
      "Enter Song Title. 75 Characters max. Press Enter when done.\r\nShenandoah\r\n\r\n"
      "Enter Lyrics. 2 lines. Press Enter when Done.\r\nnote: lyrics will not be shown in Bonus Round.\r\n"
      "Oh Shenandoah\r\n\r\n\r\n"
      "Press A to add this song or D to discard.\r\nSong added to SONGS.DAT\r\n";
  // Only the start is compared, because the menu is drawn after this text.
  EXPECT_EQ(Transcript().substr(0, expected_screen.size()), expected_screen);
  EXPECT_EQ(GetScreen().RowText(0), "Melodrome Song Data File Utility.");  // the menu again
}

// Clue and lyrics follow the same rule: first line, one blank, second line, cut to 160 characters.
// The title is cut to 75.
TEST_F(AddSongTest, TheTwoLinesAreJoinedByABlankAndCut) {
  struct Case {
    std::string first, second, title;
    std::string joined, stored_title;
  };
  const std::string x126(126, 'x'), y126(126, 'y');
  // In the fourth case 126 x's and the blank take 127 of the 160 characters, which leaves room for
  // 33 of the 126 y's. In the last case the line is cut to 126 before joining, so the blank still
  // follows.
  const Case cases[] = {
      {"", "", "", " ", ""},
      {"a", "", "T", "a ", "T"},
      {"", "b", "T", " b", "T"},
      {x126, y126, std::string(90, 't'), x126 + " " + std::string(33, 'y'), std::string(75, 't')},
      {std::string(150, 'x'), "", "T", x126 + " ", "T"},  // the console takes 126 characters a line
  };
  for (const Case& c : cases) {
    // Packs both lengths into one number to tell the cases apart: 126 and 126 give 126126.
    SCOPED_TRACE(c.first.size() * 1000 + c.second.size());
    // Without this each case would append to the song of the case before, and the count of one
    // below would fail.
    std::filesystem::remove("SONGS.DAT");
    ASSERT_EQ(Run(AddSong, Entry('5', c.first, c.second, c.title, c.first, c.second, 'A')), 0);
    std::vector<PlainSong> songs = SongsIn(ReadFile("SONGS.DAT"));
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].clue, c.joined);
    EXPECT_EQ(songs[0].lyrics, c.joined);
    EXPECT_EQ(songs[0].title, c.stored_title);
  }
}

// The number follows from the songs already in the file: seven are there, so the new one is 8.
// Song 7 is compared whole to show that the append did not overwrite the record before it.
TEST_F(AddSongTest, ANewSongGetsTheNextNumber) {
  WriteFile("SONGS.DAT", SongFileBytes(NumberedSongs(7)));
  ASSERT_EQ(Run(AddSong, Entry('1', "c", "", "Eighth", "l", "", 'A')), 0);
  std::vector<PlainSong> songs = SongsIn(ReadFile("SONGS.DAT"));
  ASSERT_EQ(songs.size(), 8u);
  EXPECT_EQ(songs[7].title, "Eighth");
  EXPECT_EQ(songs[7].number, 8);
  EXPECT_EQ(songs[6], NumberedSongs(7)[6]);
}

// All the prompts are answered before the d, so the file must not be created until the song is
// confirmed.
TEST_F(AddSongTest, DiscardingTouchesNoFileAndDoesNotPause) {
  ASSERT_EQ(Run(AddSong, Entry('2', "c", "", "t", "l", "", 'd')), 0);
  EXPECT_FALSE(std::filesystem::exists("SONGS.DAT"));
  EXPECT_TRUE(scripted.backend.delays.empty());
  EXPECT_EQ(Transcript().find("Song added"), std::string::npos);
  EXPECT_EQ(GetScreen().RowText(0), "Melodrome Song Data File Utility.");
}

TEST_F(AddSongTest, ADamagedFileEndsWithErrorOneHundredBeforeAnythingIsWritten) {
  // The empty file lacks even its header; the other has 802 good bytes and 198 more, which are
  // less than a whole record.
  const std::string damaged[] = {"", SongFileBytes(NumberedSongs(1)) + std::string(198, 'z')};
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    WriteFile("SONGS.DAT", bytes);
    EXPECT_EQ(Run(AddSong, Entry('1', "c", "", "t", "l", "", 'A')), dos::DiskReadError);
    EXPECT_EQ(ReadFile("SONGS.DAT"), bytes);
    // The message names the source file that raised the error, so moving that code changes this
    // text; the line number after the colon is left unchecked.
    EXPECT_NE(scripted.backend.standard_output.find("Runtime error 100 at melodata/song_file.cpp:"), std::string::npos);
  }
}

#ifndef _WIN32  // permissions and a size limit on files are POSIX's
TEST_F(AddSongTest, AFolderThatCannotBeListedStillKeepsItsSongs) {
  const std::string before = SongFileBytes(NumberedSongs(2));
  WriteFile("SONGS.DAT", before);
  // The ordinary user does not own the file, so it needs write access through the permissions for
  // others.
  std::filesystem::permissions("SONGS.DAT", std::filesystem::perms::all);
  // Entered and written, but not read: the search cannot list it.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all | std::filesystem::perms::others_write |
                                         std::filesystem::perms::others_exec);
  // When run as root this happens in a forked child, so the exit code and the files on disk are
  // all that comes back; the screen and transcript here would not show that run.
  int code = RunAsOrdinaryUser([&] { return Run(AddSong, Entry('1', "c", "", "Third", "l", "", 'A')); });
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
  EXPECT_EQ(code, 0);
  std::vector<PlainSong> songs = SongsIn(ReadFile("SONGS.DAT"));
  ASSERT_EQ(songs.size(), 3u);
  EXPECT_EQ(songs[2].title, "Third");
  EXPECT_EQ(songs[2].number, 3);
}
#endif

#ifndef _WIN32  // permissions and a size limit on files are POSIX's
TEST_F(AddSongTest, AFullDiskLeavesNoPartOfARecordBehind) {
  const std::string before = SongFileBytes(NumberedSongs(3));
  WriteFile("SONGS.DAT", before);
  // Room for half a record more.
  int code = RunWithFileSizeLimit(before.size() + 200, [&] {
    return Run(AddSong, Entry('1', "c", "", "Lost", "l", "", 'A'));
  });
  EXPECT_EQ(code, dos::DiskWriteError);
  EXPECT_EQ(ReadFile("SONGS.DAT"), before);
  // The file is still good for the next song.
  ASSERT_EQ(Run(AddSong, Entry('1', "c", "", "Fourth", "l", "", 'A')), 0);
  // The failed song used up no number: the next one is 4, right after the three that were there.
  EXPECT_EQ(SongsIn(ReadFile("SONGS.DAT")).back().number, 4);
}
#endif

}  // namespace
