#include "songlist.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "dos_files.h"
#include "menu.h"
#include "song_file.h"
#include "text.h"

namespace {

constexpr int kLinesPerPage = 22;
const char* const kRule = "   -------------------------------------------";

struct LevelLabel {
  char level;
  const char* label;
};
constexpr LevelLabel kLevels[] = {
    {'1', "                 Beginner: "},     {'2', "             Intermediate: "},
    {'3', "                 Advanced: "},     {'4', "                   Expert: "},
    {'5', "                    Bonus: "},
};

bool TitleGreater(const OrderEntry& a, const OrderEntry& b) { return CompareText(a.Title.View(), b.Title.View()) > 0; }

std::string SongLine(const SongRecord& song) {
  std::string number = NumberToText(song.Number);
  std::string line(5, ' ');
  line += number;
  if (number.size() < 4) line.append(4 - number.size(), ' ');
  line += song.Level;
  line += ' ';
  line += song.Title.View();
  return line;
}

// Entries 1 to n read from the file's start: number and stored title.
std::vector<OrderEntry> BuildOrderTable(SongFile& file, std::int16_t n) {
  std::vector<OrderEntry> table(static_cast<std::size_t>(std::max<int>(n, 0)) + 1);
  for (int i = 1; i <= n; ++i) {
    SongRecord record = file.Read();
    table[static_cast<std::size_t>(i)].Number = record.Number;
    table[static_cast<std::size_t>(i)].Title = record.Title.View();
  }
  SortOrderTable(table);
  return table;
}

}  // namespace

void ExchangeSortOrderTable(std::vector<OrderEntry>& table) {
  const std::size_t n = table.empty() ? 0 : table.size() - 1;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = i + 1; j <= n; ++j) {
      if (TitleGreater(table[i], table[j])) std::swap(table[i], table[j]);
    }
  }
}

// The exchange sort only ever compares titles, so it makes the same swaps on
// the titles' ranks (their places in sorted order, equal titles sharing one)
// as on the titles. Where no two titles are equal its result is simply the
// sorted order. Otherwise the swaps are replayed on the ranks, each packed
// with its entry's index into one word: rank r sorts below rank s exactly when
// the word is below s << 32, so the inner loop is one compare of plain words.
void SortOrderTable(std::vector<OrderEntry>& table) {
  const std::size_t n = table.empty() ? 0 : table.size() - 1;
  if (n < 2) return;
  std::vector<std::uint32_t> by_title(n);
  std::iota(by_title.begin(), by_title.end(), 1u);
  std::stable_sort(by_title.begin(), by_title.end(), [&](std::uint32_t a, std::uint32_t b) {
    return CompareText(table[a].Title.View(), table[b].Title.View()) < 0;
  });

  std::vector<std::uint64_t> word(n + 1);
  std::uint64_t rank = 0;
  bool all_differ = true;
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) {
      if (CompareText(table[by_title[k - 1]].Title.View(), table[by_title[k]].Title.View()) != 0) ++rank;
      else all_differ = false;
    }
    word[by_title[k]] = (rank << 32) | by_title[k];
  }

  if (!all_differ) {
    for (std::size_t i = 1; i <= n; ++i) {
      std::uint64_t held = word[i];
      std::uint64_t below = held & ~0xFFFFFFFFull;
      for (std::size_t j = i + 1; j <= n; ++j) {
        if (word[j] < below) {
          std::swap(held, word[j]);
          below = held & ~0xFFFFFFFFull;
        }
      }
      word[i] = held;
    }
  }

  std::vector<OrderEntry> sorted(n + 1);
  for (std::size_t k = 1; k <= n; ++k) {
    std::size_t from = all_differ ? by_title[k - 1] : static_cast<std::size_t>(word[k] & 0xFFFFFFFFu);
    sorted[k] = table[from];
  }
  table.swap(sorted);
}

void PrintSonglist(Console& console) {
  console.WriteLine("Press N for numeric or A for alphabetical order");
  const bool alphabetical = ReadKeyAmong(console, "NA", true) == 'A';

  SongFile file(SongFileOpenName);
  file.Reset();
  const auto n = static_cast<std::int16_t>(file.Size());
  std::vector<OrderEntry> order;
  if (alphabetical) {
    console.WriteLine("sorting songlist....");
    order = BuildOrderTable(file, n);
  }

  console.Write("Print to <S>creen or <P>rinter? <S/P> ");
  const bool to_screen = ReadKeyAmong(console, "SP", true) == 'S';
  if (!to_screen) console.Write("Printing Songlist....");

  TextFile out(console, to_screen ? "" : "LPT1");
  out.Rewrite();
  out.WriteLine();
  out.WriteLine();
  out.WriteLine(std::string("  Melodrome Songlist.  Filename: ") + SongFileOpenName);
  out.WriteLine("   Song# Lvl    Title");
  out.WriteLine(kRule);

  file.Seek(0);
  file.Read();  // the header
  std::int16_t counts[5] = {0, 0, 0, 0, 0};
  std::int16_t lines = 0;
  for (int k = 2; k <= n; ++k) {
    if (alphabetical) file.Seek(order[static_cast<std::size_t>(k)].Number);
    SongRecord song = file.Read();
    UnscrambleText(song.Title);
    out.WriteLine(SongLine(song));
    if (song.Level >= '1' && song.Level <= '5') ++counts[song.Level - '1'];
    if (to_screen && ++lines == kLinesPerPage) {
      out.Write("        <Any Key to Continue>");
      console.ReadKey();
      console.WriteLine();
      lines = 0;
    }
  }

  out.WriteLine();
  out.WriteLine(kRule);
  out.WriteLine("     Report:  Number of songs in each level.");
  for (const LevelLabel& level : kLevels) {
    out.WriteLine(level.label + NumberToText(counts[level.level - '1']));
  }
  file.Close();
  out.Close();

  if (!to_screen) console.WriteLine(" Done.");
  console.Write("        <Any key to Continue>");
  console.ReadKey();
  ShowMainMenu(console);
}
