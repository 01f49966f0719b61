// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <random>

#include "as_user.h"
#include "dos_error.h"
#include "hall_of_fame.h"
#include "listings.h"
#include "players.h"
#include "program.h"
#include "ranking.h"
#include "scripted_console.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// PlayerBytes passes this with an explicit count of 1. Built from the pointer alone, std::string
// would stop at the NUL and give an empty alias, which is a different case from the one-byte alias
// 0.
constexpr char kZeroByte[] = {'\0', '\0'};

// "p" followed by the number, built so that no compiler warns of a
// literal joined in front of a string.
std::string Numbered(char letter, int n) {
  std::string text(1, letter);
  text += std::to_string(n);
  return text;
}

// One 90-byte PLAYER.MDR record. `alt` of nullptr means the one-character
// AltName 0 that sends the creator to PlayerName.
std::string PlayerBytes(const std::string& name, const char* alt, std::int32_t score, std::uint16_t games) {
  // Offsets within a record: 0 name length, 1 to 35 name, 36 alias length, 37 to 80 alias, 81 to
  // 84 score, 87 and 88 games. Bytes 85, 86 and 89 keep the filler, as does the unused tail of
  // each text field.
  std::string record(PlayerRecordSize, '\x55');  // bytes the creator must not read
  // A length byte may claim more than the room behind it holds.
  record[0] = static_cast<char>(name.size());
  // The length byte keeps the full size while the copy stops at 35, so a 40-letter name gives a
  // record that claims 40 and holds 35. Without the limit the copy would run into the alias at
  // offset 36.
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 35), record.begin() + 1);
  // An alias of "" is not the same as nullptr: it gives length 0, while nullptr gives length 1
  // with a NUL behind it.
  std::string alt_name = alt ? std::string(alt) : std::string(kZeroByte, 1);
  record[36] = static_cast<char>(alt_name.size());
  std::copy_n(alt_name.begin(), std::min<std::size_t>(alt_name.size(), 44), record.begin() + 37);
  auto bits = static_cast<std::uint32_t>(score);
  // The score is stored low byte first: 950 is 0x3B6 and becomes B6 03 00 00. The cast to unsigned
  // above keeps the bits of a negative score, so -5 becomes FB FF FF FF.
  for (int i = 0; i < 4; ++i) record[81 + i] = static_cast<char>(bits >> (8 * i));
  record[87] = static_cast<char>(games & 0xFF);
  record[88] = static_cast<char>(games >> 8);
  return record;
}

// A player without an alias, so the listed name is `name` itself.
std::string Player(const std::string& name, std::int32_t score, std::uint16_t games = 1) {
  return PlayerBytes(name, nullptr, score, games);
}

// Strings at namespace scope are built in the order they stand in the file, so this one must stay
// above the headers and closing lines that are joined from it.
const std::string kEsc = "\x1b";
// Three lines, then a colour change with no line end after it: the first player's row starts
// directly behind the last "[36m". Line counts below rely on those three.
const std::string kAnsiHeader = kEsc + "[40m" + kEsc + "[2J" + kEsc + "[19C" + kEsc +
                                "[0;1;35mMelodrome Cumulative Hall of Fame List\r\n" + kEsc +
                                "[31m                   Player Name:" + kEsc + "[15CScore:    Games:\r\n" + kEsc +
                                "[32m                  ------------------------    -------   ------\r\n" + kEsc + "[36m";
const std::string kAnsiClosing = kEsc + "[32C" + kEsc + "[33m<Press any Key>\r\n";
const std::string kAsciiHeader = "Melodrome Cumulative Hall of Fame:\r\nPlayer Name:           Score:     Games:\r\n";
const std::string kAsciiClosing = "   <Press Any Key>\r\n";

class HofmakeTest : public TempDirTest {
 protected:
  // Gives the exit code of the run: 0, or the DOS error number that ended it. All runs of one test
  // share the fixture's console, so a test that compares the notes of several runs makes a console
  // for each.
  int Run(const std::string& publish = {}) {
    return RunOnConsole(scripted.console, [&publish](Console& console) { RunHofmake(console, publish); });
  }
  std::string Transcript() const { return scripted.backend.transcript; }
  ScriptedConsole scripted;
};

// -------------------------------------------------------------- ranking

std::vector<std::string> RankedNames(const std::vector<std::pair<std::string, std::int32_t>>& players) {
  // The table counts from 1: player i of the vector goes to slot i + 1, and slot 0 is left alone.
  // The table is never resized here, so as constructed it must have room for the largest one
  // tried, 699 players.
  PlayerTable table;
  int count = 0;
  for (const auto& [name, score] : players) {
    ++count;
    table.Slots[static_cast<std::size_t>(count)].Name = name;
    table.Slots[static_cast<std::size_t>(count)].Score = score;
    table.Slots[static_cast<std::size_t>(count)].Games = static_cast<std::uint16_t>(count);
  }
  RankPlayers(table, count);
  std::vector<std::string> names;
  for (int k = 1; k <= count; ++k) {
    const HallEntry& slot = table.Slots[static_cast<std::size_t>(k)];
    // Games travelled with the name: entry i was given i games.
    int given = 0;
    // The games value is found again by name, so the names within one table must differ; with
    // duplicates the last match would win.
    for (std::size_t i = 0; i < players.size(); ++i) {
      if (players[i].first == slot.Name.View()) given = static_cast<int>(i + 1);
    }
    EXPECT_EQ(slot.Games, given) << slot.Name.Str();
    names.push_back(slot.Name.Str());
  }
  return names;
}

TEST(RankPlayers, HighestScoreFirstInTheExchangeSortsOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::int32_t>> players;
    std::vector<std::string> ranked;
  };
  // Equal scores do not simply keep their file order. With P 10, Q 20, R 10, S 20, Q first changes
  // places with P; then S changes places with P, which puts P behind R. The result is Q, S, R, P,
  // where a stable sort would give Q, S, P, R. The last case has scores so far apart that
  // comparing them by subtraction would overflow.
  const Case cases[] = {
      {{}, {}},
      {{{"P", 5}}, {"P"}},
      {{{"P", 5}, {"Q", 5}, {"R", 5}}, {"P", "Q", "R"}},
      {{{"P", 10}, {"Q", 20}, {"R", 10}, {"S", 20}}, {"Q", "S", "R", "P"}},
      {{{"P", -3}, {"Q", 0}, {"R", 7}}, {"R", "Q", "P"}},
      {{{"P", INT32_MIN}, {"Q", INT32_MAX}, {"R", -1}}, {"Q", "R", "P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.players.size());
    EXPECT_EQ(RankedNames(c.players), c.ranked);
  }
}

TEST(RankPlayers, MatchesTheExchangeSortOnRandomTables) {
  // The sequence of mt19937 for a given seed is fixed by the C++ standard, and the numbers are
  // reduced with % instead of a distribution, whose results may differ between libraries. A
  // failing round therefore fails everywhere.
  std::mt19937 random(3);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::pair<std::string, std::int32_t>> players;
    // Small tables, and larger ones with few scores: many equal ones.
    int n = static_cast<int>(round < 40 ? random() % 60 : random() % 700);
    // The scores run from -3 to 3 for 7 and from -1 to 1 for 3, so ties are frequent and their
    // order is really tested.
    int scores = round % 2 == 0 ? 7 : 3;
    for (int i = 0; i < n; ++i) {
      players.emplace_back(Numbered('p', i), static_cast<int>(random() % static_cast<unsigned>(scores)) - scores / 2);
    }
    // The sort written out on a plain vector, indexes from 0.
    auto expected = players;
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
      for (std::size_t j = i + 1; j < expected.size(); ++j) {
        // The comparison must be strict: swapping equal scores as well would give another order
        // among ties. This is the reference for RankPlayers, so a library sort cannot stand in for
        // it.
        if (expected[i].second < expected[j].second) std::swap(expected[i], expected[j]);
      }
    }
    std::vector<std::string> names;
    for (const auto& player : expected) names.push_back(player.first);
    EXPECT_EQ(RankedNames(players), names) << "round " << round;
  }
}

// --------------------------------------------------------- capitalisation

TEST(CapitaliseNames, FollowsTheBlankRules) {
  struct Case {
    const char* before;
    const char* after;
  };
  // The results fit a scan that capitalises the first byte and the byte after a blank, and then
  // moves past that byte. In "JOHN  DOE" the second blank is used up as the byte after the first,
  // so the d stays small; with three blanks the third one capitalises the D. A leading blank is
  // itself the first byte, hence " bob". Bytes above 127 are left as they are.
  const Case cases[] = {
      {"BOB SMITH", "Bob Smith"},   {"bob smith", "Bob Smith"},     {"McDONALD", "Mcdonald"},
      {"MARY-JANE", "Mary-jane"},   {"O'BRIEN", "O'brien"},         {"R2D2 UNIT", "R2d2 Unit"},
      {"x y", "X Y"},               {"JOHN  DOE", "John  doe"},     {"JOHN   DOE", "John   Doe"},
      {" bob", " bob"},             {" BOB", " bob"},               {"AB ", "Ab "},
      {"", ""},                     {"a", "A"},                     {"\x82LAN \x90X", "\x82lan \x90x"},
  };
  PlayerTable table;
  int count = 0;
  // Case k - 1 lands in slot k, which is how the loop below pairs them.
  for (const Case& c : cases) table.Slots[static_cast<std::size_t>(++count)].Name = c.before;
  // The byte after "AB " must stay: nothing beyond a name is touched.
  table.Slots[12].Name.chars[3] = 'q';
  CapitaliseNames(table, count);
  for (int k = 1; k <= count; ++k) {
    EXPECT_EQ(table.Slots[static_cast<std::size_t>(k)].Name.View(), cases[k - 1].after) << cases[k - 1].before;
  }
  // Slot 12 is the case "AB ", so a case added before it moves this number. The name fills chars 0
  // to 2 and ends in a blank; a scan that capitalised after that blank without checking the length
  // would turn the q into Q.
  EXPECT_EQ(table.Slots[12].Name.chars[3], 'q');
}

// ------------------------------------------------------------- loading

TEST_F(HofmakeTest, TheNameComesFromAltNameUnlessItIsTheZeroByte) {
  // Five records: the alias 0, a real alias, an empty alias, and both fields longer than a table
  // name can be. Scores fall from record to record, but LoadPlayers does not rank, so slots follow
  // the file.
  WriteFile("PLAYER.MDR", PlayerBytes("player name", nullptr, 40, 1) + PlayerBytes("player name", "alt name", 30, 1) +
                              PlayerBytes("player name", "", 20, 1) +
                              PlayerBytes(std::string(40, 'l'), std::string(40, 'a').c_str(), 10, 1) +
                              PlayerBytes(std::string(40, 'l'), nullptr, 5, 1));
  PlayerTable table;
  LoadPlayers(scripted.console, table);
  ASSERT_EQ(table.Count, 5);
  EXPECT_EQ(table.Slots[1].Name.View(), "player name");
  EXPECT_EQ(table.Slots[2].Name.View(), "alt name");
  // An alias of length 0 is taken as it is and gives an empty name; it does not fall back to
  // PlayerName.
  EXPECT_EQ(table.Slots[3].Name.View(), "");
  // All 40 bytes of the alias fit in its 44-byte field; the cut to 35 comes from the table's name.
  EXPECT_EQ(table.Slots[4].Name.View(), std::string(35, 'a'));
  // The length byte says 40, but only 35 bytes belong to the name. Trusting it would bring in the
  // alias's length byte and what follows.
  EXPECT_EQ(table.Slots[5].Name.View(), std::string(35, 'l'));
  EXPECT_EQ(table.Slots[6].Name.View(), " ");  // slots past the count are blank
}

TEST_F(HofmakeTest, EveryPlayerIsRankedAndTheListingsHoldTheBest1500) {
  // 1600 players, the best last in the file.
  std::string file;
  // Score and number agree, so the best 1500 of 1600 are p1600 down to p101.
  for (int i = 1; i <= 1600; ++i) file += Player(Numbered('p', i), i);
  WriteFile("PLAYER.MDR", file);
  ASSERT_EQ(Run(), 0);
  const std::string ascii = ReadFile("HOF.ASC");
  // The best, last in the file, is first in the listing.
  EXPECT_EQ(ascii.substr(kAsciiHeader.size(), 28), "P1600" + std::string(18, ' ') + "1600 ");
  EXPECT_NE(ascii.find("\r\nP101 "), std::string::npos);  // the 1500th
  // The blank after the number matters: without it "P100" would also match P1000 to P1009.
  EXPECT_EQ(ascii.find("\r\nP100 "), std::string::npos);
  // Two header lines, one line for each listed player and the closing line.
  EXPECT_EQ(std::count(ascii.begin(), ascii.end(), '\n'), 2 + 1500 + 1);
  const std::string ansi = ReadFile("HOF.ANS");
  EXPECT_NE(ansi.find("1500. P101 "), std::string::npos);
  EXPECT_EQ(ansi.find("1501. "), std::string::npos);
  EXPECT_EQ(scripted.console.ClosingNotes(),
            std::vector<std::string>{"PLAYER.MDR holds 1600 players, all ranked; the listings show the best 1500, "
                                     "100 were left out"});
}

// At the bound: exactly 1500 are all listed with nothing said; one more is
// left out, and said so.
TEST_F(HofmakeTest, ExactlyTheMostPlayersAreAllListed) {
  for (int players : {1500, 1501}) {
    SCOPED_TRACE(players);
    std::string file;
    for (int i = 1; i <= players; ++i) file += Player(Numbered('p', i), i);
    WriteFile("PLAYER.MDR", file);
    // A new console for each round, so the note of one run cannot be taken for the other's.
    ScriptedConsole run("");
    ASSERT_EQ(RunOnConsole(run.console, [](Console& console) { RunHofmake(console, {}); }), 0);
    const std::string ascii = ReadFile("HOF.ASC");
    EXPECT_EQ(std::count(ascii.begin(), ascii.end(), '\n'), 2 + 1500 + 1);
    // The last one listed is P1 of 1500 players and P2 of 1501.
    EXPECT_NE(ascii.find("\r\nP" + std::to_string(players - 1499) + " "), std::string::npos);  // the 1500th
    EXPECT_EQ(ReadFile("HOF.ANS").find("1501. "), std::string::npos);
    if (players == 1500) {
      EXPECT_TRUE(run.console.ClosingNotes().empty());
    } else {
      // The note changes its wording for one player: "1 was left out" here, "100 were left out" in
      // the test above.
      EXPECT_EQ(run.console.ClosingNotes(),
                std::vector<std::string>{"PLAYER.MDR holds 1501 players, all ranked; the listings show the best 1500, "
                                         "1 was left out"});
    }
  }
}

// Every control byte, and DEL, in a name shows as "?" in both listings (and
// so on the web page): nothing of a name acts on a caller's terminal. A
// one-character alias is the name.
TEST_F(HofmakeTest, ControlBytesInNamesAreListedAsQuestionMarksAndAOneCharacterAliasIsTheName) {
  std::string first(1, 'a');   // an alias: 20 control bytes after a letter (NUL among them)
  std::string second(1, 'b');  // a name: the other 12, and DEL
  // Bytes 0 to 19 go to the alias, 20 to 31 to the name; with DEL the name has 13 bytes to be
  // replaced.
  for (int byte = 0; byte < 32; ++byte) (byte < 20 ? first : second).push_back(static_cast<char>(byte));
  second.push_back('\x7f');
  std::string alias_record = PlayerBytes("ignored", "x", 30, 1);
  alias_record[36] = static_cast<char>(first.size());
  std::copy(first.begin(), first.end(), alias_record.begin() + 37);
  WriteFile("PLAYER.MDR", alias_record + Player(second, 20) + PlayerBytes("ignored too", "z", 10, 1));
  ASSERT_EQ(Run(), 0);
  const std::string ascii = ReadFile("HOF.ASC");
  const std::string ansi = ReadFile("HOF.ANS");
  // The name column of HOF.ASC is 23 wide: A and 20 question marks make 21, then two blanks. The
  // next two rows come to 14 + 9 and 1 + 22.
  EXPECT_NE(ascii.find("\r\nA" + std::string(20, '?') + "  30"), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("\r\nB" + std::string(13, '?') + std::string(9, ' ') + "20"), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("\r\nZ" + std::string(22, ' ') + "10"), std::string::npos) << ascii;
  EXPECT_NE(ansi.find("1. A" + std::string(20, '?')), std::string::npos);
  EXPECT_NE(ansi.find("3. Z "), std::string::npos);
  for (const std::string* listing : {&ascii, &ansi}) {
    const std::string body = listing->substr(listing == &ansi ? kAnsiHeader.size() : 0);
    const std::size_t closing = body.rfind(listing == &ansi ? kAnsiClosing : kAsciiClosing);
    for (std::size_t i = 0; i < closing; ++i) {
      // Plain char may be signed, and a byte above 127 would then be negative and fail the test
      // for 32 or more.
      const auto byte = static_cast<unsigned char>(body[i]);
      if (byte == '\r' || byte == '\n' || (listing == &ansi && byte == 0x1b && i < kAnsiHeader.size())) continue;
      EXPECT_TRUE(byte >= 32 && byte != 127) << "byte " << int(byte) << " at " << i;
    }
  }
}

TEST_F(HofmakeTest, AFileOfPlayersAndAPartIsAShortReadPastThe1500th) {
  std::string file;
  for (int i = 1; i <= 1502; ++i) file += Player(Numbered('p', i), i);
  WriteFile("PLAYER.MDR", file + "junk");
  // The broken record lies behind more players than are listed, yet it fails the run: the whole
  // file is read before a listing is made.
  EXPECT_EQ(Run(), 100);
  EXPECT_FALSE(std::filesystem::exists("HOF.ANS"));
}

// ------------------------------------------------------------- listings

TEST_F(HofmakeTest, TheWorkedExampleAndTheScreenLines) {
  WriteFile("PLAYER.MDR", Player("BOB SMITH", 950, 7));
  ASSERT_EQ(Run(), 0);
  // In HOF.ANS the name column is 25 wide (9 + 16) and the score column 12 (3 + 9); HOF.ASC has
  // the same score column behind a name column of 23.
  EXPECT_EQ(ReadFile("HOF.ANS"), kAnsiHeader + std::string(18, ' ') + "1. Bob Smith" + std::string(16, ' ') + "950" +
                                     std::string(9, ' ') + "7\r\n" + kAnsiClosing);
  EXPECT_EQ(ReadFile("HOF.ASC"),
            kAsciiHeader + "Bob Smith" + std::string(14, ' ') + "950" + std::string(9, ' ') + "7\r\n" + kAsciiClosing);
  EXPECT_EQ(Transcript(),
            "MelodromeDoor 2.11 Cumulative Hall of Fame List Creator\r\n"
            "Max Players allowed: 1500\r\n"
            "Creating HOF.ANS & HOF.ASC...Done.\r\n");
}

TEST_F(HofmakeTest, NoPlayerGivesTheHeadersAndClosingLines) {
  WriteFile("PLAYER.MDR", "");
  ASSERT_EQ(Run(), 0);
  // An empty file is a valid one with no players, unlike a missing file, which leaves the listings
  // unwritten.
  EXPECT_EQ(ReadFile("HOF.ANS"), kAnsiHeader + kAnsiClosing);
  EXPECT_EQ(ReadFile("HOF.ASC"), kAsciiHeader + kAsciiClosing);
  // Rows count from 0, so this is the third line of the screen.
  EXPECT_EQ(scripted.console.GetScreen().RowText(2), "Creating HOF.ANS & HOF.ASC...Done.");
}

TEST_F(HofmakeTest, ColumnsForLongAndEmptyNamesExtremeScoresAndManyGames) {
  WriteFile("HOF.ANS", std::string(20000, 'o'));  // an old, longer listing leaves no tail
  WriteFile("HOF.ASC", std::string(20000, 'o'));
  std::string players = Player(std::string(30, 'w'), 100, 65535) + Player("", -5, 0) +
                        Player("abcdefghijklmnopqrstuvw", INT32_MIN, 2);
  // Scores -100 to -107 take ranks 3 to 10, behind 100 and -5; INT32_MIN is eleventh.
  for (int i = 0; i < 8; ++i) players += Player("z", -100 - i, 1);
  WriteFile("PLAYER.MDR", players);
  ASSERT_EQ(Run(), 0);

  std::string ans = ReadFile("HOF.ANS");
  std::string asc = ReadFile("HOF.ASC");
  std::string wide = std::string(1, 'W').append(29, 'w');
  // A name wider than its column is not cut to fit: all 30 letters stand there and the score
  // follows without a blank.
  EXPECT_NE(ans.find("[36m" + std::string(18, ' ') + "1. " + wide + "100" + std::string(9, ' ') + "65535\r\n"),
            std::string::npos);
  EXPECT_NE(ans.find(std::string(18, ' ') + "2. " + std::string(25, ' ') + "-5" + std::string(10, ' ') + "0\r\n"),
            std::string::npos);
  // The indent stays at 18 for a rank of two digits, so from rank 10 on the name and the columns
  // after it stand one place further right.
  EXPECT_NE(ans.find(std::string(18, ' ') + "10. Z" + std::string(24, ' ') + "-107"), std::string::npos);
  EXPECT_NE(ans.find(std::string(18, ' ') + "11. Abcdefghijklmnopqrstuvw  -2147483648 2\r\n"), std::string::npos);

  EXPECT_EQ(asc.substr(0, kAsciiHeader.size()), kAsciiHeader);
  EXPECT_NE(asc.find("\r\n" + wide + "100" + std::string(9, ' ') + "65535\r\n"), std::string::npos);
  EXPECT_NE(asc.find("\r\n" + std::string(23, ' ') + "-5" + std::string(10, ' ') + "0\r\n"), std::string::npos);
  // The 23 letters fill the ASCII column exactly. The score of 11 characters leaves one blank in
  // its 12, so the games still stand apart from it.
  EXPECT_NE(asc.find("\r\nAbcdefghijklmnopqrstuvw-2147483648 2\r\n"), std::string::npos);
  // Two header lines, eleven players, the closing line, and nothing after.
  EXPECT_EQ(std::count(asc.begin(), asc.end(), '\n'), 14);
  // One more than in HOF.ASC, as the ANSI header has three lines instead of two.
  EXPECT_EQ(std::count(ans.begin(), ans.end(), '\n'), 15);
  EXPECT_EQ(ans.substr(ans.size() - kAnsiClosing.size()), kAnsiClosing);
  EXPECT_EQ(asc.substr(asc.size() - kAsciiClosing.size()), kAsciiClosing);
}

TEST_F(HofmakeTest, ControlBytesInNamesAreListedAsQuestionMarks) {
  WriteFile("PLAYER.MDR", Player(std::string("EVIL\x1b[2J\r\nX\x7f", 12), 1, 1));
  ASSERT_EQ(Run(), 0);
  // Each control byte becomes one question mark, so the length stays 12 and the columns hold. The
  // X behind the line end becomes small: only a blank starts a new word.
  std::string shown = "Evil?[2j??x?";
  EXPECT_NE(ReadFile("HOF.ANS").find("1. " + shown + std::string(13, ' ') + "1"), std::string::npos);
  EXPECT_NE(ReadFile("HOF.ASC").find("\r\n" + shown + std::string(11, ' ') + "1"), std::string::npos);
}

// ------------------------------------------------------------- failures

TEST_F(HofmakeTest, AMissingPlayerFileIsSaidAndLeavesTheListingsAlone) {
  WriteFile("HOF.ANS", "old ans");
  // A missing file ends the run with code 0, not with an error number; the message on row 3 and
  // the single pause of 2000 ms are what mark it.
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile("HOF.ANS"), "old ans");
  EXPECT_FALSE(fs::exists("HOF.ASC"));
  EXPECT_EQ(scripted.backend.delays, std::vector<int>{2000});
  EXPECT_EQ(scripted.console.GetScreen().RowText(2), "Creating HOF.ANS & HOF.ASC...");
  EXPECT_EQ(scripted.console.GetScreen().RowText(3), "PLAYER.MDR not found.  Program halted.");
}

// Published: the same bytes in the sysop's folder too, made there aside; a
// folder that is not there fails the run after the door's own listings.
TEST_F(HofmakeTest, PublishedListingsAreTheSameBytesInTheSysopsFolder) {
  WriteFile("PLAYER.MDR", Player("ann", 5) + Player("bob", 9));
  fs::create_directory("text");
  WriteFile("text/HOF.ANS", "yesterday's");
  // A relative folder, a full path and one with a slash at its end must all lead to the same
  // place. The first round replaces the old HOF.ANS, the later ones the files of the round before.
  for (const std::string& folder : {std::string("text"), (dir_ / "text").string(), (dir_ / "text/").string()}) {
    SCOPED_TRACE(folder);
    ASSERT_EQ(Run(folder), 0);
    EXPECT_EQ(ReadFile("text/HOF.ANS"), ReadFile("HOF.ANS"));
    EXPECT_EQ(ReadFile("text/HOF.ASC"), ReadFile("HOF.ASC"));
    EXPECT_NE(ReadFile("HOF.ASC").find("Bob"), std::string::npos);
    // Just the two listings: no temporary file stays behind in the published folder.
    EXPECT_EQ(std::distance(fs::directory_iterator("text"), {}), 2);
  }
  // Removed so that finding it again after the failed run proves that run wrote it, before it came
  // to the folder that is not there.
  fs::remove("HOF.ASC");
  EXPECT_EQ(Run("missing"), dos::PathNotFound);
  EXPECT_TRUE(fs::exists("HOF.ASC"));
  EXPECT_FALSE(fs::exists("missing"));
}

TEST_F(HofmakeTest, ThePublishOptionComesBeforeTheSetting) {
  // The variable may be set in the environment the tests are started from, so it is cleared before
  // the default is checked. nullptr stands for an option that was not given.
  UnsetEnv("MELO_HOF_DIR");
  EXPECT_EQ(PublishFolder(nullptr), "");
  SetEnv("MELO_HOF_DIR", "/srv/text");
  EXPECT_EQ(PublishFolder(nullptr), "/srv/text");
  EXPECT_EQ(PublishFolder("pub"), "pub");
}

TEST_F(HofmakeTest, APartOfARecordIsAShortReadAndNoListingIsWritten) {
  // One whole record and five bytes of a second: the good player before the break is not listed
  // either.
  WriteFile("PLAYER.MDR", Player("one", 1) + "12345");
  EXPECT_EQ(Run(), dos::DiskReadError);
  EXPECT_FALSE(fs::exists("HOF.ANS"));
  EXPECT_FALSE(fs::exists("HOF.ASC"));
  // The source line after the colon is left out of the comparison, so edits to players.cpp do not
  // break the test.
  EXPECT_NE(scripted.backend.standard_output.find("Runtime error 100 at hofmake/players.cpp:"), std::string::npos);
}

#ifndef _WIN32  // file permissions are POSIX's
TEST_F(HofmakeTest, PlayerFileIsOnlyReadAndAReadOnlyOneIsListed) {
  const std::string players = Player("a", 3) + Player("b", 4);
  WriteFile("PLAYER.MDR", players);
  fs::permissions("PLAYER.MDR", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The folder has to be writable for the ordinary user, since the listings are made in it; only
  // PLAYER.MDR is read-only.
  fs::permissions(dir_, fs::perms::all);
  struct stat before {};
  ::stat("PLAYER.MDR", &before);
  // Root may write a file whatever its mode, so a run as root would not show that the creator
  // opens it for reading only.
  int code = RunAsOrdinaryUser([this] { return Run(); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile("PLAYER.MDR"), players);
  struct stat after {};
  ::stat("PLAYER.MDR", &after);
  // An unchanged time, down to the nanosecond below, shows that the file was not even rewritten
  // with the same bytes.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_NE(ReadFile("HOF.ASC").find(std::string(1, 'B').append(22, ' ') + "4"), std::string::npos);
}
#endif

// A door on another node holds PLAYER.MDR locked for writing: on POSIX a
// child that holds a lock until a byte arrives on its pipe; on Windows a
// handle open for writing, which a deny-write open cannot share.
class LockedPlayerFile : public HofmakeTest {
 protected:
  void SetUp() override {
    HofmakeTest::SetUp();
    WriteFile("PLAYER.MDR", Player("locked", 9));
#ifdef _WIN32
    door_ = ::CreateFileW(L"PLAYER.MDR", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(door_, INVALID_HANDLE_VALUE);
#else
    int ready[2];
    // Both pipes must exist before the fork, so that the child inherits their ends.
    ASSERT_EQ(::pipe(release_), 0);
    ASSERT_EQ(::pipe(ready), 0);
    holder_ = ::fork();
    if (holder_ == 0) {
      // The lock has to be taken in another process. Locks made with fcntl belong to a process and
      // never conflict with its own requests, so one taken here would not stop the creator, which
      // runs in this process.
      int fd = ::open("PLAYER.MDR", O_RDWR);
      struct flock region {};
      region.l_type = F_WRLCK;
      // Start and length stay 0 from the braces, which means the whole file, however far it grows.
      region.l_whence = SEEK_SET;
      ::fcntl(fd, F_SETLK, &region);
      // Sent only after the lock call, so the parent, which waits for this byte, cannot begin the
      // test too early.
      char byte = 1;
      (void)!::write(ready[1], &byte, 1);
      (void)!::read(release_[0], &byte, 1);
      ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
#endif
  }
  // May be called more than once: a test calls it in the middle and TearDown again at the end, and
  // the reset handle or process id makes the second call do nothing. On POSIX it returns after the
  // child has ended, and with the process its lock is gone.
  void Release() {
#ifdef _WIN32
    if (door_ != INVALID_HANDLE_VALUE) ::CloseHandle(door_);
    door_ = INVALID_HANDLE_VALUE;
#else
    if (holder_ <= 0) return;
    char byte = 1;
    (void)!::write(release_[1], &byte, 1);
    ::waitpid(holder_, nullptr, 0);
    holder_ = -1;
#endif
  }
  void TearDown() override {
    // Comes before the base class's part: a test that never released the lock would otherwise
    // leave the child waiting, and on Windows an open handle without delete sharing keeps the file
    // from being removed.
    Release();
    HofmakeTest::TearDown();
  }
#ifdef _WIN32
  HANDLE door_ = INVALID_HANDLE_VALUE;
#else
  pid_t holder_ = -1;
  // The child waits on end 0 and Release writes to end 1.
  int release_[2] = {-1, -1};
#endif
};

// Lets the lock go at the third pause of the creator.
class ReleasingBackend : public ScriptedBackend {
 public:
  explicit ReleasingBackend(std::function<void()> release) : release_(std::move(release)) {}
  void Delay(int milliseconds) override {
    // The base class records the pause first, so delays.size() already counts the current one and
    // the release comes during the third, once.
    ScriptedBackend::Delay(milliseconds);
    if (delays.size() == 3) release_();
  }

 private:
  std::function<void()> release_;
};

TEST_F(LockedPlayerFile, ABriefLockIsWaitedOut) {
  ReleasingBackend backend([this] { Release(); });
  Console console(backend);
  EXPECT_EQ(RunOnConsole(console, [](Console& c) { RunHofmake(c, {}); }), 0);
  // Three attempts fail, each followed by a pause; the lock goes in the third pause and the fourth
  // attempt succeeds. This needs LockRetries to be at least 4.
  EXPECT_EQ(backend.delays, (std::vector<int>{LockRetryPauseMs, LockRetryPauseMs, LockRetryPauseMs}));
  EXPECT_NE(ReadFile("HOF.ASC").find("Locked"), std::string::npos);
}

TEST_F(LockedPlayerFile, ALockHeldTooLongEndsWithErrorFive) {
  EXPECT_EQ(Run(), dos::AccessDenied);
  // The pauses lie between the attempts, so there is one fewer than attempts and none after the
  // last.
  EXPECT_EQ(scripted.backend.delays.size(), static_cast<std::size_t>(LockRetries - 1));
  EXPECT_NE(scripted.backend.standard_output.find("Runtime error 005 at hofmake/players.cpp:"), std::string::npos);
  EXPECT_FALSE(fs::exists("HOF.ANS"));
}

}  // namespace
