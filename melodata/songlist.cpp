// SPDX-License-Identifier: MIT
#include "songlist.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "dos_error.h"
#include "dos_files.h"
#include "dos_paths.h"
#include "exchange_order.h"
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

bool TitleGreater(const OrderEntry& a, const OrderEntry& b) { return CompareText(a.Title, b.Title) > 0; }

// A song's line: what stands before the title, then the title, which is
// stored text and goes out as such (`title` as the file holds it, scrambled).
// Made in `line`, kept from song to song.
void WriteSongLine(TextFile& out, char level, std::int16_t number, std::string_view title, std::string& line) {
  char digits[8];
  const auto written = std::to_chars(digits, digits + sizeof digits, number).ptr - digits;
  line.assign(5, ' ');
  line.append(digits, static_cast<std::size_t>(written));
  if (written < 4) line.append(static_cast<std::size_t>(4 - written), ' ');
  out.Write(line);
  // The level is the file's byte as well.
  line.assign(1, level);
  line += ' ';
  const std::size_t start = line.size();
  line.append(title);
  UnscrambleBytes(line.data() + start, title.size());
  out.WriteStored(line);
  out.Write("\r\n");
}

// What the list shows of each record read for the order (level, number and
// title), kept by the record's position in the file: the titles one after
// another in one text, so that a short title takes little room.
class ReadRecords {
 public:
  void Reserve(std::size_t count) { records_.reserve(count); }
  void Add(const SongListing& listing) {
    records_.push_back({listing.Level, static_cast<std::uint8_t>(listing.Title.length), listing.Number,
                        static_cast<std::uint32_t>(titles_.size())});
    titles_.append(listing.Title.View());
  }
  std::size_t size() const { return records_.size(); }
  // The title as read, where it is kept: valid until the next Add.
  std::string_view Title(std::size_t position) const {
    const Record& record = records_[position];
    return std::string_view(titles_).substr(record.title_at, record.title_length);
  }
  char Level(std::size_t position) const { return records_[position].level; }
  std::int16_t Number(std::size_t position) const { return records_[position].number; }

 private:
  struct Record {
    char level;
    std::uint8_t title_length;
    std::int16_t number;
    std::uint32_t title_at;
  };
  std::vector<Record> records_;
  std::string titles_;
};

// Entries 1 to n read from the file's start: number and stored title; the
// records read are kept for the list, and hold the titles the entries see.
std::vector<OrderEntry> BuildOrderTable(SongFile& file, std::int16_t n, ReadRecords& records) {
  std::vector<OrderEntry> table(static_cast<std::size_t>(std::max<int>(n, 0)) + 1);
  records.Reserve(table.size());
  for (int i = 1; i <= n; ++i) records.Add(ListingOf(file.ReadBytes()));
  for (int i = 1; i <= n; ++i) {
    table[static_cast<std::size_t>(i)].Number = records.Number(static_cast<std::size_t>(i - 1));
    table[static_cast<std::size_t>(i)].Title = records.Title(static_cast<std::size_t>(i - 1));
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

// The exchange sort's order of equal titles, worked out in O(n log n).
void SortOrderTable(std::vector<OrderEntry>& table) {
  const std::size_t n = table.empty() ? 0 : table.size() - 1;
  if (n < 2) return;
  // (The order of texts is the text comparison's: unsigned bytes, a prefix
  // first.)
  std::vector<std::uint32_t> order =
      ExchangeSortOrderOfTexts(n, [&](std::uint32_t place) { return table[place + 1].Title; });
  // In place: no second table of titles.
  MoveIntoOrder(order, &table[1]);
}

namespace {

// The list of songs, read for the order already when it is alphabetical:
// its heading, a line a song (a pause every page on the screen when
// `paged`), and the count of each level.
void WriteSonglist(Console& console, SongFile& file, const std::vector<OrderEntry>& order,
                   const ReadRecords& records, TextFile& out, bool paged) {
  const bool alphabetical = !order.empty();
  const auto n = static_cast<std::int16_t>(file.Size());
  out.WriteLine();
  out.WriteLine();
  out.WriteLine(std::string("  Melodrome Songlist.  Filename: ") + SongFileOpenName);
  out.WriteLine("   Song# Lvl    Title");
  out.WriteLine(kRule);

  file.Seek(0);
  file.Read();  // the header
  std::int16_t counts[5] = {0, 0, 0, 0, 0};
  std::int16_t lines = 0;
  std::string line;
  for (int k = 2; k <= n; ++k) {
    char level = 0;
    const std::int16_t number = alphabetical ? order[static_cast<std::size_t>(k)].Number : 0;
    if (alphabetical && number >= 0 && static_cast<std::size_t>(number) < records.size()) {
      // The record at the position the Number gives, as read for the order.
      const auto position = static_cast<std::size_t>(number);
      level = records.Level(position);
      WriteSongLine(out, level, records.Number(position), records.Title(position), line);
    } else {
      // A Number past the records read: the file says what that gives.
      if (alphabetical) file.Seek(number);
      const SongListing song = ListingOf(file.ReadBytes());
      level = song.Level;
      WriteSongLine(out, level, song.Number, song.Title.View(), line);
    }
    if (level >= '1' && level <= '5') ++counts[level - '1'];
    if (paged && ++lines == kLinesPerPage) {
      out.Write("        <Any Key to Continue>");
      // The page is on the screen before the key is waited for; a
      // redirected list goes on in large blocks.
      if (console.OwnsStandardOutput()) out.Flush();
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
}

}  // namespace

void PrintSonglist(Console& console) {
  console.WriteLine("Press N for numeric or A for alphabetical order");
  const bool alphabetical = ReadKeyAmong(console, "NA", true) == 'A';

  SongFile file(SongFileOpenName);
  // For reading and writing, as always (a read-only SONGS.DAT is refused).
  // Where another program holds it open and its sharing denies writing (a
  // door reading it, on Windows), for reading only, which is all the list
  // needs.
  RecordFile& songs = file.File();
  if (int error = songs.TryReset(ModeReadWrite); error != 0) {
    if (!songs.LockConflict()) throw songs.OpenFailure(error);
    songs.Reset(ModeRead);
  }
  const auto n = static_cast<std::int16_t>(file.Size());
  std::vector<OrderEntry> order;
  ReadRecords records;  // record k at position k, as read for the order
  if (alphabetical) {
    console.WriteLine("sorting songlist....");
    order = BuildOrderTable(file, n, records);
  }

  console.Write("Print to <S>creen or <P>rinter? <S/P> ");
  const bool to_screen = ReadKeyAmong(console, "SP", true) == 'S';
  if (!to_screen) console.Write("Printing Songlist....");

  TextFile out(console, to_screen ? "" : "LPT1");
  out.Rewrite();
  WriteSonglist(console, file, order, records, out, to_screen);
  file.Close();
  out.Close();

  if (!to_screen) console.WriteLine(" Done.");
  console.Write("        <Any key to Continue>");
  console.ReadKey();
  ShowMainMenu(console);
}

void ListSongs(Console& console, bool alphabetical, const std::string& list_name) {
  // A list named as the library or its backup would take its place.
  const HostPath list = ResolvePath(list_name);
  for (const char* kept : {SongFileName, SongBackupName}) {
    if (list_name != "-" && list.error == 0 && list.path == ResolvePath(kept).path) {
      throw DosError(dos::AccessDenied)
          .About("create", list_name, ShownHostPath(list.path))
          .Because(std::string("it is ") + kept + ", which the list would replace; name another file");
    }
  }
  SongFile file(SongFileOpenName);
  file.File().Reset(ModeRead);  // the list only reads
  std::vector<OrderEntry> order;
  ReadRecords records;
  if (alphabetical) order = BuildOrderTable(file, static_cast<std::int16_t>(file.Size()), records);
  TextFile out(console, list_name == "-" ? "" : list_name);
  out.AsHostText();
  out.Rewrite();
  WriteSonglist(console, file, order, records, out, false);
  file.Close();
  out.Close();
}
