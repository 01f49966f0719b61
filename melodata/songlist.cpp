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

// A song's line: what stands before the title, then the title, which is
// stored text and goes out as such.
void WriteSongLine(TextFile& out, const SongListing& song) {
  std::string number = NumberToText(song.Number);
  std::string line(5, ' ');
  line += number;
  if (number.size() < 4) line.append(4 - number.size(), ' ');
  out.Write(line);
  // The level is the file's byte as well.
  std::string stored(1, song.Level);
  stored += ' ';
  stored += song.Title.View();
  out.WriteStored(stored);
  out.WriteLine();
}

// Entries 1 to n read from the file's start: number and stored title. The
// records read are kept, by their position in the file, for the list.
std::vector<OrderEntry> BuildOrderTable(SongFile& file, std::int16_t n, std::vector<SongBytes>& records) {
  std::vector<OrderEntry> table(static_cast<std::size_t>(std::max<int>(n, 0)) + 1);
  records.reserve(table.size());
  for (int i = 1; i <= n; ++i) {
    records.push_back(file.ReadBytes());
    SongListing record = ListingOf(records.back());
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

namespace {

// Counts over the places 0 to n-1, with sums of a prefix and the search for
// the k-th place that counts one, each in O(log n).
class Fenwick {
 public:
  explicit Fenwick(std::size_t n) : tree_(n + 1, 0) {}
  void Add(std::size_t place, int delta) {
    for (std::size_t i = place + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }
  // The sum over the places before `place`.
  long long Before(std::size_t place) const {
    long long sum = 0;
    for (std::size_t i = place; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }
  // The place of the k-th one (from 0), where every count is 0 or 1.
  std::size_t KthOne(long long k) const {
    std::size_t at = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      if (at + step < tree_.size() && tree_[at + step] <= k) {
        at += step;
        k -= tree_[at];
      }
    }
    return at;  // the tree counts from 1: this is the place, counted from 0
  }

 private:
  std::vector<long long> tree_;
};

}  // namespace

// The exchange sort puts the titles in sorted order; only the order within
// each group of equal titles needs working out, and it follows from the
// input alone. A pass i puts into place i the first occurrence of the
// smallest title left; a member of a group moves only when it stands first
// among the songs whose titles are at most its own, and then it moves to the
// place of the next smaller title. So only the pattern of smaller titles
// between the members matters, and the group's order is what a queue gives:
// walking the songs in file order, each member is appended as it comes, and
// each smaller title met after the group's first member moves the queue's
// first entry to its end.
//
// The smaller titles between two members are counted with a Fenwick tree
// over the title ranks, and each run of rotations is taken modulo the
// queue's length. The queue itself is a ring: appending inserts the member
// just before the front, a rotation moves the front. The places those
// insertions take are replayed backwards into free slots of the final ring
// (the last one inserted takes the free slot at its insert position, and so
// on), so the whole order costs O(n log n).
void SortOrderTable(std::vector<OrderEntry>& table) {
  const std::size_t n = table.empty() ? 0 : table.size() - 1;
  if (n < 2) return;
  std::vector<std::uint32_t> by_title(n);
  std::iota(by_title.begin(), by_title.end(), 1u);
  // Stable: each group's members stay in file order. (A string_view compares
  // as the text comparison does: unsigned bytes, a prefix first.)
  std::stable_sort(by_title.begin(), by_title.end(), [&](std::uint32_t a, std::uint32_t b) {
    return table[a].Title.View() < table[b].Title.View();
  });

  std::vector<std::uint32_t> rank(n + 1);
  std::vector<std::size_t> group_start{0};
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0 && table[by_title[k - 1]].Title.View() != table[by_title[k]].Title.View()) {
      group_start.push_back(k);
    }
    rank[by_title[k]] = static_cast<std::uint32_t>(group_start.size() - 1);
  }
  const std::size_t groups = group_start.size();
  group_start.push_back(n);

  // For each song, how many songs of smaller titles come before it; for each
  // group, how many there are in all.
  std::vector<long long> smaller_before(n + 1);
  Fenwick seen(groups);
  for (std::size_t i = 1; i <= n; ++i) {
    smaller_before[i] = seen.Before(rank[i]);
    seen.Add(rank[i], 1);
  }

  std::vector<OrderEntry> sorted(n + 1);
  std::size_t out = 1;
  std::vector<std::size_t> insert_at;
  std::vector<std::uint32_t> ring;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint32_t* members = &by_title[group_start[g]];
    const std::size_t size = group_start[g + 1] - group_start[g];
    if (size == 1) {
      sorted[out++] = table[members[0]];
      continue;
    }
    insert_at.assign(size, 0);
    std::size_t length = 0, front = 0;
    for (std::size_t m = 0; m < size; ++m) {
      if (m > 0) {
        long long smaller = smaller_before[members[m]] - smaller_before[members[m - 1]];
        front = (front + static_cast<std::size_t>(smaller % static_cast<long long>(length))) % length;
      }
      insert_at[m] = front;  // just before the front: the queue's end
      ++length;
      front = length > 1 ? front + 1 : 0;
    }
    long long after = seen.Before(g) - smaller_before[members[size - 1]];
    front = (front + static_cast<std::size_t>(after % static_cast<long long>(length))) % length;

    ring.assign(size, 0);
    Fenwick free_slots(size);
    for (std::size_t slot = 0; slot < size; ++slot) free_slots.Add(slot, 1);
    for (std::size_t m = size; m-- > 0;) {
      std::size_t slot = free_slots.KthOne(static_cast<long long>(insert_at[m]));
      ring[slot] = members[m];
      free_slots.Add(slot, -1);
    }
    for (std::size_t k = 0; k < size; ++k) sorted[out++] = table[ring[(front + k) % size]];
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
  std::vector<SongBytes> records;  // record k at position k, as read for the order
  if (alphabetical) {
    console.WriteLine("sorting songlist....");
    order = BuildOrderTable(file, n, records);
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
    SongListing song;
    const std::int16_t number = alphabetical ? order[static_cast<std::size_t>(k)].Number : 0;
    if (alphabetical && number >= 0 && static_cast<std::size_t>(number) < records.size()) {
      // The record at the position the Number gives, as read for the order.
      song = ListingOf(records[static_cast<std::size_t>(number)]);
    } else {
      // A Number past the records read: the file says what that gives.
      if (alphabetical) file.Seek(number);
      song = ListingOf(file.ReadBytes());
    }
    UnscrambleText(song.Title);
    WriteSongLine(out, song);
    if (song.Level >= '1' && song.Level <= '5') ++counts[song.Level - '1'];
    if (to_screen && ++lines == kLinesPerPage) {
      out.Write("        <Any Key to Continue>");
      out.Flush();  // the page is on the screen before the key is waited for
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
