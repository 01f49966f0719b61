// SPDX-License-Identifier: MIT
#include "delete_song.h"

#include <gtest/gtest.h>

#include "dos_error.h"
#include "song_fixture.h"

namespace {

namespace fs = std::filesystem;

class DeleteSongTest : public SongUtilityTest {
 protected:
  // The songs left after deleting `typed` (keys as typed, Enter added) from
  // songs 1 to n, confirmed with Y.
  std::vector<PlainSong> DeleteFrom(int n, const std::string& typed) {
    // Writes a fresh file on every call, so one test can run many deletions without one affecting
    // the next.
    WriteFile("SONGS.DAT", SongFileBytes(NumberedSongs(n)));
    EXPECT_EQ(Run(DeleteSong, typed + "\ry"), 0);
    return SongsIn(ReadFile("SONGS.DAT"));
  }
};

// The titles of the songs left, in file order, and their numbers 1, 2, ...
std::vector<std::string> Titles(const std::vector<PlainSong>& songs) {
  std::vector<std::string> titles;
  // Besides collecting titles it checks that the numbers run from 1 without a gap, so each test
  // that uses it also checks the renumbering.
  for (std::size_t i = 0; i < songs.size(); ++i) {
    EXPECT_EQ(songs[i].number, static_cast<std::int16_t>(i + 1)) << songs[i].title;
    titles.push_back(songs[i].title);
  }
  return titles;
}

TEST_F(DeleteSongTest, RemovesTheSongAndNumbersTheLaterOnesDown) {
  WriteFile("SONGS.DAT", SongFileBytes(NumberedSongs(4)));
  // The x is neither Y nor N and is passed over; the y then confirms.
  ASSERT_EQ(Run(DeleteSong, "2\rxy"), 0);
  std::string file = ReadFile("SONGS.DAT");
  // The header and the three songs left make four records.
  EXPECT_EQ(file.size(), 401u * 4);
  EXPECT_EQ(file.substr(0, 401), "R" + std::string(400, '\0'));  // the header unchanged
  EXPECT_EQ(Titles(SongsIn(file)), (std::vector<std::string>{"Song 1", "Song 3", "Song 4"}));
  // The working copy must not stay behind once the deletion is done.
  EXPECT_FALSE(fs::exists("songs.Tmp"));
  EXPECT_EQ(scripted.backend.delays, std::vector<int>{1000});
  const std::string expected_screen =
      "Delete a Song From SONGS.DAT\r\n"
      "There are 4 songs in SONGS.DAT numbered 1 to 4\r\n"
      "Enter the number of the song you wish to delete: 2\r\n"
      "Delete Song # 2.  Are you sure? Y/N \r\n"
      "Deleting song # 2 from SONGS.DAT.....Done.\r\n";
  EXPECT_EQ(Transcript().substr(0, expected_screen.size()), expected_screen);
  EXPECT_EQ(GetScreen().RowText(0), "Melodrome Song Data File Utility.");
}

// Each case is confirmed with Y, so a list that stays whole means that the typed text named no
// song to delete.
TEST_F(DeleteSongTest, TheTypedNumberConvertsAsTextToNumber) {
  struct Case {
    std::string typed;
    std::vector<std::string> left;
  };
  std::vector<std::string> all;
  for (int i = 1; i <= 12; ++i) all.push_back("Song " + std::to_string(i));
  // Takes the song number, counted from 1, not the index.
  auto without = [&](int k) {
    std::vector<std::string> left = all;
    left.erase(left.begin() + (k - 1));
    return left;
  };
  // A leading blank, a plus sign and $ for hexadecimal are accepted, so "$A" deletes song 10,
  // while a trailing blank makes the text no number. Only the exact text "0" is asked again: "00"
  // and " 0" go on to the question and delete nothing.
  const Case cases[] = {
      {"1", without(1)},     {"12", without(12)}, {" 5", without(5)}, {"5 ", all},
      {"$A", without(10)},   {"", all},           {"-1", all},        {"13", all},
      {"00", all},           {" 0", all},         {"abc", all},       {"+7", without(7)},
      {"0\r0\r3", without(3)},  // a lone "0" is asked again, without the question
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed \"" + c.typed + "\"");
    EXPECT_EQ(Titles(DeleteFrom(12, c.typed)), c.left);
  }
}

TEST_F(DeleteSongTest, ALoneZeroGivesNoReactionAndTheTypedTextIsShownAsTyped) {
  WriteFile("SONGS.DAT", SongFileBytes(NumberedSongs(2)));
  // The 0 is passed over, the empty line then goes on to the question, and n declines.
  ASSERT_EQ(Run(DeleteSong, "0\r\rn"), 0);
  // The question shows the typed text and not a converted number, so an empty line leaves nothing
  // between the # and the full stop.
  EXPECT_NE(Transcript().find("delete: 0\r\n\r\nDelete Song # .  Are you sure? Y/N \r\n"), std::string::npos);
}

TEST_F(DeleteSongTest, NoLeavesTheFileAsItWas) {
  const std::string before = SongFileBytes(NumberedSongs(3));
  WriteFile("SONGS.DAT", before);
  ASSERT_EQ(Run(DeleteSong, "2\rn"), 0);
  EXPECT_EQ(ReadFile("SONGS.DAT"), before);
  // The pause belongs to a finished deletion, so declining must not cause one.
  EXPECT_TRUE(scripted.backend.delays.empty());
  EXPECT_EQ(Transcript().find("Deleting"), std::string::npos);
}

// The count is the number of whole records less one for the header: a lone header gives 1 - 1 = 0,
// and an empty file 0 - 1 = -1. Deleting from either reports Done and leaves the bytes alone.
TEST_F(DeleteSongTest, SmallFilesCountFromTheirWholeRecords) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* count_line;
  };
  const Case cases[] = {
      {"header only", SongFileBytes({}), "There are 0 songs in SONGS.DAT numbered 1 to 0\r\n"},
      {"empty", "", "There are -1 songs in SONGS.DAT numbered 1 to -1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Otherwise text from the first case could satisfy the searches of the second.
    scripted.backend.transcript.clear();
    WriteFile("SONGS.DAT", c.bytes);
    ASSERT_EQ(Run(DeleteSong, "1\ry"), 0);
    EXPECT_NE(Transcript().find(c.count_line), std::string::npos);
    EXPECT_NE(Transcript().find(".....Done.\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile("SONGS.DAT"), c.bytes);
  }
}

TEST_F(DeleteSongTest, FailuresLeaveSongsDatAsItWas) {
  // No keys are supplied, since a missing file ends the run before the first prompt.
  EXPECT_EQ(Run(DeleteSong, ""), dos::FileNotFound);
  EXPECT_EQ(Transcript(), "");  // before anything is written

  // The 198 bytes after song 1 are too few for a record, so reading them fails even though the
  // song to delete is whole.
  const std::string damaged = SongFileBytes(NumberedSongs(1)) + std::string(198, 'z');
  WriteFile("SONGS.DAT", damaged);
  EXPECT_EQ(Run(DeleteSong, "1\ry"), dos::DiskReadError);
  EXPECT_EQ(ReadFile("SONGS.DAT"), damaged);

#ifndef _WIN32  // a size limit on files is POSIX's
  const std::string songs = SongFileBytes(NumberedSongs(300));
  WriteFile("SONGS.DAT", songs);
  WriteFile("songs.Tmp", "");
  // The 301 records take 120701 bytes and the limit is 60350, so writing the remaining songs fails
  // partway, and SONGS.DAT must still hold all 300.
  int code = RunWithFileSizeLimit(songs.size() / 2, [&] { return Run(DeleteSong, "7\ry"); });
  EXPECT_EQ(code, dos::DiskWriteError);
  EXPECT_EQ(ReadFile("SONGS.DAT"), songs);
#endif
}

// Plants bytes that a rebuild from decoded fields would lose or refuse, to show that records are
// carried over as raw bytes.
TEST_F(DeleteSongTest, RecordsAreCopiedAsTheyStandButForTheirNumbers) {
  std::string file = SongFileBytes(NumberedSongs(3));
  file[5] = '\x55';           // the header's unused bytes
  file[401 + 162] = '\xC8';   // song 1: a title length past the capacity
  file[802 + 300] = '\x77';   // song 2: a byte past its lyrics
  WriteFile("SONGS.DAT", file);
  // Song 1, with its impossible title length of 200, is the one removed, so song 2 moves from
  // offset 802 to 401.
  ASSERT_EQ(Run(DeleteSong, "1\ry"), 0);
  std::string after = ReadFile("SONGS.DAT");
  ASSERT_EQ(after.size(), 401u * 3);
  EXPECT_EQ(after.substr(0, 401), file.substr(0, 401));
  std::string song2 = file.substr(802, 401);
  // Offset 399 is the low byte of the song's number, which goes from 2 to 1.
  song2[399] = 1;  // numbered down, the rest unchanged
  EXPECT_EQ(after.substr(401, 401), song2);
}

TEST_F(DeleteSongTest, TheFileKeepsItsOneEntryWhateverItsLetterCase) {
  WriteFile("songs.dat", SongFileBytes(NumberedSongs(3)));
  ASSERT_EQ(Run(DeleteSong, "3\ry"), 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  // A single name proves two things: the result went back under the lower-case entry and not
  // beside it as SONGS.DAT, and no temporary file was left in the folder.
  EXPECT_EQ(names, std::vector<std::string>{"songs.dat"});
  EXPECT_EQ(SongsIn(ReadFile("songs.dat")).size(), 2u);
}

}  // namespace
