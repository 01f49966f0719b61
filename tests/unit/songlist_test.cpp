// SPDX-License-Identifier: MIT
#include "songlist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <numeric>
#include <random>

#include "dos_error.h"
#include "exchange_order.h"
#include "song_fixture.h"

namespace {

// Runs PrintSonglist with scripted keys on song files that each test writes first, and compares
// the listing with text built here; then holds SortOrderTable to the result of a plain exchange
// sort. The listing is read from the backend's standard_output and the prompts from Transcript(),
// so text sent to the wrong one of the two shows up. The captured output piles up across runs, so
// tests that loop clear it before each run. The sort tests keep entry 0 of a table unused and
// number the songs from 1.
const std::string kHeading =
    "\r\n\r\n  Melodrome Songlist.  Filename: Songs.dat\r\n"
    "   Song# Lvl    Title\r\n"
    "   -------------------------------------------\r\n";

// Every level has its line even when its count is 0. The five counts need not add up to the number
// of songs, because a song whose level is not 1 to 5 is listed but counted nowhere.
std::string Report(int beginner, int intermediate, int advanced, int expert, int bonus) {
  return "\r\n   -------------------------------------------\r\n"
         "     Report:  Number of songs in each level.\r\n"
         "                 Beginner: " + std::to_string(beginner) + "\r\n" +
         "             Intermediate: " + std::to_string(intermediate) + "\r\n" +
         "                 Advanced: " + std::to_string(advanced) + "\r\n" +
         "                   Expert: " + std::to_string(expert) + "\r\n" +
         "                    Bonus: " + std::to_string(bonus) + "\r\n";
}

// The capital K sets this apart from the closing "<Any key to Continue>" prompt, so a search for
// kPause cannot match that one. It holds no line end, since where that goes depends on who owns
// standard output.
const std::string kPause = "        <Any Key to Continue>";

class SonglistTest : public SongUtilityTest {
 protected:
  std::string Listed() const { return scripted.backend.standard_output; }
};

TEST_F(SonglistTest, SongLinesHaveTheirWidthsAndTheReportCountsLevels) {
  // Numeric order is file order, whatever the Number fields hold.
  WriteFile("SONGS.DAT", SongFileBytes({{'2', "Seven", 7},
                                        {'5', "One two three", 123},
                                        {'1', "A thousand", 1000},
                                        {'3', "Minus five", -5},
                                        {'X', "No level", 12345},
                                        {'2', "", 2}}));
  // The x and the q are refused without an echo and the question waits on; n and s answer, and !
  // ends the closing prompt. KeysLeft() being 0 below shows that all five keys were read.
  ASSERT_EQ(Run(PrintSonglist, "xnqs!"), 0);
  // The number is left-aligned in four places with the level right behind it: 7 gets three spaces,
  // 1000 fills the field and reads 10001 with its level 1, and 12345 runs over without being cut.
  EXPECT_EQ(Listed(), kHeading +
                          "     7   2 Seven\r\n"
                          "     123 5 One two three\r\n"
                          "     10001 A thousand\r\n"
                          "     -5  3 Minus five\r\n"
                          "     12345X No level\r\n"
                          "     2   2 \r\n" +
                          Report(1, 2, 1, 0, 1));
  const std::string console_text =
      "Press N for numeric or A for alphabetical order\r\n"
      "Print to <S>creen or <P>rinter? <S/P> "
      "        <Any key to Continue>";
  EXPECT_EQ(Transcript().substr(0, console_text.size()), console_text);
  EXPECT_EQ(scripted.backend.KeysLeft(), 0u);
  EXPECT_EQ(GetScreen().RowText(0), "Melodrome Song Data File Utility.");
}

TEST_F(SonglistTest, TheScreenPausesAfterEveryTwentyTwoSongs) {
  struct Case {
    int songs;
    int pauses;
  };
  // A pause follows the 22nd song even when it is the last one, so 22 songs pause once, just as 23
  // do.
  for (Case c : {Case{21, 0}, Case{22, 1}, Case{23, 1}, Case{44, 2}}) {
    SCOPED_TRACE(c.songs);
    scripted.backend.standard_output.clear();
    WriteFile("SONGS.DAT", SongFileBytes(NumberedSongs(c.songs)));
    // One space for each expected pause, then k for the closing prompt: 44 songs take "NS  k". A
    // pause too few leaves a key over, which the next check catches.
    ASSERT_EQ(Run(PrintSonglist, "NS" + std::string(static_cast<std::size_t>(c.pauses), ' ') + "k"), 0);
    EXPECT_EQ(scripted.backend.KeysLeft(), 0u);
    std::string expected = kHeading;
    for (int i = 1; i <= c.songs; ++i) {
      std::string number = std::to_string(i);
      // The level runs through 1 to 5 by position, so song 5 has level 5 and song 6 has level 1
      // again. The fill 4 - size() is unsigned and holds for numbers of up to four digits.
      expected += "     " + number + std::string(4 - number.size(), ' ') + static_cast<char>('1' + (i - 1) % 5) +
                  " Song " + number + "\r\n";
      if (i % 22 == 0) expected += kPause;  // the line end goes to the console
    }
    // The songs left over after whole rounds of five go to the lowest levels: 23 songs give 4 each
    // and 3 over, so 5, 5, 5, 4, 4. At most 4 are over, so the bonus level never gets one.
    int per_level = c.songs / 5;
    int extra = c.songs % 5;
    expected += Report(per_level + (extra > 0), per_level + (extra > 1), per_level + (extra > 2),
                       per_level + (extra > 3), per_level);
    EXPECT_EQ(Listed(), expected);
  }
}

TEST_F(SonglistTest, WhenStandardOutputIsTheScreenThePauseLineEndsThere) {
  scripted.backend.owns_standard_output = true;
  WriteFile("SONGS.DAT", SongFileBytes(NumberedSongs(23)));
  ASSERT_EQ(Run(PrintSonglist, "ns k"), 0);
  std::string screen = Transcript();
  // One unbroken search text proves the order: song 22, the pause, its line end, then song 23.
  // With standard output apart from the screen, the line end would be missing from the listing.
  EXPECT_NE(screen.find("     22  2 Song 22\r\n" + kPause + "\r\n     23  3 Song 23\r\n"), std::string::npos);
}

TEST_F(SonglistTest, ThePrinterNeverPausesAndTheConsoleSaysDone) {
  SetEnv("MELO_LPT1", (dir_ / "printed.txt").string());
  WriteFile("SONGS.DAT", SongFileBytes(NumberedSongs(30)));
  // Thirty songs would pause once on the screen, yet the only key after n and p is the one for the
  // closing prompt.
  ASSERT_EQ(Run(PrintSonglist, "np "), 0);
  std::string printed = ReadFile("printed.txt");
  EXPECT_EQ(printed.substr(0, kHeading.size()), kHeading);
  EXPECT_EQ(printed.find(kPause), std::string::npos);
  EXPECT_NE(printed.find("     30  5 Song 30\r\n"), std::string::npos);
  EXPECT_EQ(Listed(), "");
  EXPECT_NE(Transcript().find("Print to <S>creen or <P>rinter? <S/P> Printing Songlist.... Done.\r\n"
                              "        <Any key to Continue>"),
            std::string::npos);
}

TEST_F(SonglistTest, AlphabeticalOrderFollowsTheExchangeSortWithItsTies) {
  // Songs 1 and 2 share a title and song 3 sorts before them: 3, 2, 1.
  WriteFile("SONGS.DAT", SongFileBytes({{'1', "Same", 1}, {'2', "Same", 2}, {'3', "Earlier", 3}}));
  // Place 1 meets song 2, an equal title, and stays; then it meets song 3 and swaps, which throws
  // song 1 behind song 2. Equal titles never swap, so 3, 2, 1 stands, where a stable sort would
  // give 3, 1, 2.
  ASSERT_EQ(Run(PrintSonglist, "as "), 0);
  EXPECT_EQ(Listed(), kHeading + "     3   3 Earlier\r\n     2   2 Same\r\n     1   1 Same\r\n" + Report(1, 1, 1, 0, 0));
  // The sorting message stands between the two questions, so the sort is done before the
  // destination is asked for.
  EXPECT_NE(Transcript().find("order\r\nsorting songlist....\r\nPrint to"), std::string::npos);
}

TEST_F(SonglistTest, TheFileAsItIsShapesTheList) {
  struct Case {
    const char* what;
    std::string bytes;
    int code;
    std::string listed;
  };
  const Case cases[] = {
      {"header only", SongFileBytes({}), 0, kHeading + Report(0, 0, 0, 0, 0)},
      {"a trailing part of a record is ignored", SongFileBytes(NumberedSongs(1)) + std::string(198, 'z'), 0,
       kHeading + "     1   1 Song 1\r\n" + Report(1, 0, 0, 0, 0)},
      {"empty: error 100 after the heading", "", dos::DiskReadError, kHeading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scripted.backend.standard_output.clear();
    WriteFile("SONGS.DAT", c.bytes);
    EXPECT_EQ(Run(PrintSonglist, "ns "), c.code);
    // Only the start is compared, because the failing run adds its runtime error message to
    // standard output after the heading.
    EXPECT_EQ(Listed().substr(0, c.listed.size()), c.listed);
    if (c.code != 0) {
      EXPECT_NE(Listed().find("Runtime error 100 at melodata/songlist.cpp:"), std::string::npos);
    }
  }
}

TEST_F(SonglistTest, AMissingFileEndsWithErrorTwoRightAfterTheOrderKey) {
  EXPECT_EQ(Run(PrintSonglist, "n"), dos::FileNotFound);
  // The whole transcript is compared: the file is opened after the order key and before the
  // question about screen or printer is shown.
  EXPECT_EQ(Transcript(), "Press N for numeric or A for alphabetical order\r\n");
}

// In alphabetical order a song is fetched by its Number field, so that field must name a place in
// the file. With two songs, 99 lies past the end and -3 before the start. Title A sorts first, so
// the bad number is the first one fetched.
TEST_F(SonglistTest, AnAlphabeticalNumberOutsideTheFileIsAShortRead) {
  WriteFile("SONGS.DAT", SongFileBytes({{'1', "B", 1}, {'1', "A", 99}}));
  EXPECT_EQ(Run(PrintSonglist, "as"), dos::DiskReadError);
  WriteFile("SONGS.DAT", SongFileBytes({{'1', "B", 1}, {'1', "A", -3}}));
  EXPECT_EQ(Run(PrintSonglist, "as"), dos::DiskReadError);
}

// The shipped sort must give exactly the exchange sort's order, ties and all.
void ExpectTheExchangeSortsOrder(std::vector<OrderEntry> table) {
  std::vector<OrderEntry> expected = table;
  ExchangeSortOrderTable(expected);
  SortOrderTable(table);
  for (std::size_t i = 1; i < table.size(); ++i) {
    // The callers give each entry its own Number, so comparing it also tells equal titles apart.
    // An ASSERT here leaves only this helper, which is why the callers check HasFatalFailure()
    // afterwards.
    ASSERT_EQ(table[i].Number, expected[i].Number) << "entry " << i;
    ASSERT_EQ(table[i].Title, expected[i].Title);
  }
}

TEST(SortOrderTable, NoTextAndOneTextNeedNoOrdering) {
  const auto text = [](std::uint32_t) { return std::string_view("x"); };
  EXPECT_EQ(ExchangeSortOrderOfTexts(0, text), std::vector<std::uint32_t>{});
  EXPECT_EQ(ExchangeSortOrderOfTexts(1, text), std::vector<std::uint32_t>{0});
}

TEST(SortOrderTable, GivesTheExchangeSortOrderOnRandomTables) {
  // The seed is fixed and the standard defines this generator's sequence, so a failing round comes
  // back the same on the next run.
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::size_t n = 1 + random() % 120;
    // Every third round draws from up to 200 picks, the others from at most 6, which fills those
    // tables with ties.
    int distinct = 1 + static_cast<int>(random() % (round % 3 == 0 ? 200 : 6));
    std::vector<std::string> titles(n + 1);
    std::vector<OrderEntry> table(n + 1);
    for (std::size_t i = 1; i <= n; ++i) {
      table[i].Number = static_cast<std::int16_t>(i);
      // The pick sets length and letter: 7 gives three times b and then the byte E9. From 124 on
      // the letter itself is above 127. Picks such as 4 and 8 both give an empty title, so
      // different picks can tie too.
      int pick = static_cast<int>(random() % static_cast<unsigned>(distinct));
      // Prefixes of each other, and bytes above 127, on purpose.
      titles[i] = std::string(static_cast<std::size_t>(pick % 4), static_cast<char>('a' + pick / 4)) +
                  (pick % 7 == 0 ? "\xE9" : "");
      table[i].Title = titles[i];
    }
    ExpectTheExchangeSortsOrder(table);
    if (HasFatalFailure()) return;
  }
}

// The literal exchange sort, on title ranks: the same swaps as on the
// titles, fast enough for the largest file.
std::vector<int> ExchangeSortRanks(const std::vector<int>& titles) {
  std::vector<int> order(titles.size());
  std::iota(order.begin(), order.end(), 0);
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      // Only a strictly greater title swaps, yet a swap can still carry an entry past its equals:
      // ranks 2, 2, 1 end as indexes 2, 1, 0. Both sides are read through order, because order[i]
      // changes during the inner loop.
      if (titles[static_cast<std::size_t>(order[i])] > titles[static_cast<std::size_t>(order[j])]) {
        std::swap(order[i], order[j]);
      }
    }
  }
  return order;
}

TEST(SortOrderTable, GivesTheExchangeSortOrderOnTheShapesOfRealFiles) {
  struct Shape {
    const char* name;
    std::size_t n;
    std::function<int(std::size_t)> title;
  };
  std::mt19937 random(3);
  // 32767 is the largest Number a std::int16_t holds, so the largest table still numbers its songs
  // without wrapping.
  std::vector<int> noise(32767);
  for (int& value : noise) value = static_cast<int>(random() % 30000);
  // One title whose queue turns by about half its length between members:
  // more turns than the queue is worth playing out.
  std::vector<int> long_turns;
  // Each copy of 20000 is followed by m / 2 + m % 3 + 1 smaller titles: one after the first copy,
  // five after the copy with m = 5. The list ends at 6799 entries, well inside noise.
  for (int m = 0; m < 160; ++m) {
    long_turns.push_back(20000);
    for (int k = 0; k <= m / 2 + m % 3; ++k) long_turns.push_back(noise[long_turns.size()] % 20000);
  }
  const Shape shapes[] = {
      {"all equal", 4000, [](std::size_t) { return 7; }},
      {"two values", 4000, [&](std::size_t i) { return noise[i] % 2; }},
      {"one title in ten repeated", 4000, [&](std::size_t i) { return i % 10 == 0 ? 15000 : noise[i]; }},
      {"reverse, each title twice", 4000, [](std::size_t i) { return 5000 - static_cast<int>(i / 2); }},
      {"half one title between smaller ones", 4000,
       [](std::size_t i) { return i % 2 == 0 ? 20000 : static_cast<int>(i); }},
      {"the largest file, one title in ten repeated", 32767,
       [&](std::size_t i) { return i % 10 == 0 ? 15000 : noise[i]; }},
      {"two titles alternating", 4000, [](std::size_t i) { return static_cast<int>(i % 2); }},
      {"one title, long turns between its copies", long_turns.size(),
       [&](std::size_t i) { return long_turns[i]; }},
      {"a few titles, long turns and short ones", 6000,
       [&](std::size_t i) { return i % 7 == 0 ? 10000 : i % 7 == 3 ? 20000 : noise[i] % 4 * 5000 + 5000; }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::vector<int> titles(shape.n);
    // Sized in full before the loop, so no string moves once a Title has been set from it.
    std::vector<std::string> texts(shape.n + 1);
    std::vector<OrderEntry> table(shape.n + 1);
    for (std::size_t i = 0; i < shape.n; ++i) {
      titles[i] = shape.title(i);
      char text[8];
      std::snprintf(text, sizeof text, "%05d", titles[i]);  // byte order is number order
      texts[i + 1] = text;
      table[i + 1].Number = static_cast<std::int16_t>(i + 1);
      table[i + 1].Title = texts[i + 1];
    }
    std::vector<int> expected = ExchangeSortRanks(titles);
    SortOrderTable(table);
    for (std::size_t k = 0; k < shape.n; ++k) {
      // ExchangeSortRanks gives indexes from 0 while Number counts from 1, hence the + 1.
      ASSERT_EQ(table[k + 1].Number, expected[k] + 1) << "place " << k + 1;
    }
  }
}

// Titles are sorted seven bytes at a time: titles that agree up to, just
// before or just past a multiple of seven, that are prefixes of each other,
// or that hold the bytes 0 and 255, in tables large enough for each
// seven to be sorted by its bytes.
TEST(SortOrderTable, GivesTheExchangeSortOrderOnTitlesThatAgreeForLong) {
  const std::size_t shared[] = {0, 6, 7, 8, 13, 14, 15, 21, 70, 77};
  std::mt19937 random(5);
  for (const std::size_t common : shared) {
    SCOPED_TRACE(common);
    const std::size_t n = 700;
    std::vector<std::string> titles(n + 1);
    std::vector<OrderEntry> table(n + 1);
    for (std::size_t i = 1; i <= n; ++i) {
      std::string& title = titles[i];
      title.assign(common, 'T');
      const std::size_t tail = random() % 4;
      // Appending single characters keeps a zero byte as part of the title. Tails of up to three
      // bytes out of three values make only 40 different titles for 700 entries, so ties are
      // certain as well.
      for (std::size_t k = 0; k < tail && title.size() < 80; ++k) title += "\0a\xFF"[random() % 3];
      table[i].Number = static_cast<std::int16_t>(i);
      table[i].Title = title;
    }
    ExpectTheExchangeSortsOrder(table);
    if (HasFatalFailure()) return;
  }
}

TEST(SortOrderTable, SmallTablesAreLeftAsTheyAre) {
  std::vector<OrderEntry> empty;
  SortOrderTable(empty);
  EXPECT_TRUE(empty.empty());
  // Two entries are a table of one song, as entry 0 is not a song; the empty vector above lacks
  // even that entry.
  std::vector<OrderEntry> one(2);
  one[1].Number = 5;
  SortOrderTable(one);
  EXPECT_EQ(one[1].Number, 5);
}

}  // namespace
