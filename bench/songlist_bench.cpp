// SPDX-License-Identifier: MIT
// How the song utility fares at the largest SONGS.DAT the format allows
// (32767 records, about 13 MB), each figure against a reference measured in
// the same run:
//   - the alphabetical order, on seven shapes of title, against a plain
//     library sort of the same titles (and, for a few shapes, the literal
//     exchange sort, which must give the same order);
//   - the whole alphabetical list to a file, against reading the file and
//     sorting its titles;
//   - deleting one song against copying the file once.
// Prints the times and the ratios. Run with `make bench`.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "delete_song.h"
#include "scripted_console.h"
#include "song_file.h"
#include "songlist.h"

namespace {

constexpr int kRecords = 32767;  // header included: the largest 16-bit count
constexpr std::size_t kEntries = kRecords;

// The shapes of title a real file may have.
enum class Shape { ManyEqual, AllEqual, TwoTitles, OneInTenRepeated, Distinct, ReverseTwice, HalfOneTitle };

std::string TitleOf(Shape shape, std::size_t i, std::mt19937& random) {
  char text[32];
  switch (shape) {
    case Shape::ManyEqual: return "Title number " + std::to_string(random() % 300);  // ~110 copies each
    case Shape::AllEqual: return "Greensleeves";
    case Shape::TwoTitles: return random() % 2 ? "Greensleeves" : "Auld Lang Syne";
    case Shape::OneInTenRepeated:
      if (i % 10 == 0) return "Silent Night";
      return "Song " + std::to_string(random() % 1000000) + " #" + std::to_string(i);
    case Shape::Distinct: return "Song " + std::to_string(random() % 1000000) + " #" + std::to_string(i);
    case Shape::ReverseTwice:
      std::snprintf(text, sizeof text, "Song %06zu", 99999 - i / 2);
      return text;
    case Shape::HalfOneTitle:
      std::snprintf(text, sizeof text, "A%06zu", i);
      return i % 2 ? "Zither tune" : text;
  }
  return {};
}

struct ShapeName {
  Shape shape;
  const char* name;
  bool with_exchange;  // the literal sort takes seconds: for a few shapes only
};
constexpr ShapeName kShapes[] = {
    {Shape::ManyEqual, "many equal titles", true},
    {Shape::AllEqual, "all titles equal", false},
    {Shape::TwoTitles, "two titles", false},
    {Shape::OneInTenRepeated, "one title in ten repeated", true},
    {Shape::Distinct, "titles all differ", false},
    {Shape::ReverseTwice, "reverse, each title twice", false},
    {Shape::HalfOneTitle, "half one title among smaller ones", false},
};

// The titles as stored (scrambled), and a table of entries that see them.
struct Table {
  explicit Table(Shape shape) : titles(kEntries + 1), entries(kEntries + 1) {
    std::mt19937 random(1);
    for (std::size_t i = 1; i <= kEntries; ++i) {
      ShortString<80> title(TitleOf(shape, i, random));
      ScrambleText(title);
      titles[i] = title.View();
      entries[i].Title = titles[i];
      entries[i].Number = static_cast<std::int16_t>(i);
    }
  }
  std::vector<std::string> titles;
  std::vector<OrderEntry> entries;
};

std::map<std::string, std::vector<double>> g_seconds;  // every run's time by benchmark name, for the ratios

void Record(benchmark::State& state, const std::string& name, double seconds) {
  state.SetIterationTime(seconds);
  g_seconds[name].push_back(seconds);
}

// The median of the runs recorded under a name.
double Median(const std::string& name) {
  std::vector<double> runs = g_seconds[name];
  std::sort(runs.begin(), runs.end());
  const std::size_t middle = runs.size() / 2;
  return runs.size() % 2 == 1 ? runs[middle] : (runs[middle - 1] + runs[middle]) / 2;
}

enum class Sorter { Shipped, Exchange, Plain };

// The shipped sort, the literal exchange sort, or a plain library sort (a
// stable one) of the same titles: the floor, what sorting them costs at all.
void BM_Sort(benchmark::State& state, const std::string& key, Shape shape, Sorter sorter) {
  const Table made(shape);
  const std::vector<OrderEntry>& input = made.entries;
  std::vector<OrderEntry> reference = input;
  if (sorter == Sorter::Exchange) SortOrderTable(reference);
  for (auto _ : state) {
    std::vector<OrderEntry> table = input;
    std::vector<std::string_view> titles;
    if (sorter == Sorter::Plain) {
      titles.reserve(kEntries);
      for (std::size_t i = 1; i <= kEntries; ++i) titles.emplace_back(table[i].Title);
    }
    auto start = std::chrono::steady_clock::now();
    if (sorter == Sorter::Exchange) {
      ExchangeSortOrderTable(table);
    } else if (sorter == Sorter::Shipped) {
      SortOrderTable(table);
    } else {
      // The titles were taken out before the clock started: only a stable
      // sort of them is timed, as only the sort is timed for the shipped one.
      std::stable_sort(titles.begin(), titles.end());
      benchmark::DoNotOptimize(titles.data());
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    Record(state, key, took.count());
    if (sorter != Sorter::Exchange) continue;
    for (std::size_t i = 1; i <= kEntries; ++i) {
      if (table[i].Number != reference[i].Number) {
        state.SkipWithError("the two sorts disagree");
        return;
      }
    }
  }
}

void RegisterSorts() {
  for (const ShapeName& shape : kShapes) {
    const std::string name = shape.name;
    benchmark::RegisterBenchmark(("sort/" + name + "/shipped").c_str(), BM_Sort, name + "/shipped", shape.shape,
                                 Sorter::Shipped)
        ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("sort/" + name + "/plain").c_str(), BM_Sort, name + "/plain", shape.shape,
                                 Sorter::Plain)
        ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
    if (shape.with_exchange) {
      benchmark::RegisterBenchmark(("sort/" + name + "/exchange").c_str(), BM_Sort, name + "/exchange",
                                   shape.shape, Sorter::Exchange)
          ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
  }
}

struct BigFile {
  explicit BigFile(Shape shape) {
    std::string pattern = (std::filesystem::temp_directory_path() / "melo-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    std::mt19937 random(2);
    HeaderRecord header;
    header.Level = 'R';
    SongBytes record = EncodeSongRecord(header);
    original.append(record.begin(), record.end());
    for (int i = 1; i < kRecords; ++i) {
      SongRecord song;
      song.Level = static_cast<char>('1' + i % 5);
      song.Title = TitleOf(shape, static_cast<std::size_t>(i), random);
      ScrambleText(song.Title);
      song.Clue = std::string(150, 'c');
      song.Lyrics = std::string(150, 'l');
      song.Number = static_cast<std::int16_t>(i);
      record = EncodeSongRecord(song);
      original.append(record.begin(), record.end());
    }
  }
  ~BigFile() { std::filesystem::remove_all(dir); }
  void Lay() const { std::ofstream(dir / "SONGS.DAT", std::ios::binary) << original; }

  std::filesystem::path dir;
  std::string original;
};

// The standard output of a list that was sent to a file.
class FileBackend : public ScriptedBackend {
 public:
  FileBackend(std::string keys, int fd) : ScriptedBackend(std::move(keys)), fd_(fd) {}
  int WriteStandardOutput(std::string_view bytes) override {
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return 101;
      done += static_cast<std::size_t>(n);
    }
    return 0;
  }

 private:
  int fd_;
};

void BM_ListToFile(benchmark::State& state) {
  BigFile file(Shape::ManyEqual);
  file.Lay();
  auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(file.dir);
  for (auto _ : state) {
    int out = ::open("list.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // "A" for the alphabetical order, "S" for the screen, a key a page.
    FileBackend backend("as" + std::string(kRecords / 22 + 2, ' '), out);
    Console console(backend);
    auto start = std::chrono::steady_clock::now();
    PrintSonglist(console);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    ::close(out);
    Record(state, "list", took.count());
    if (std::filesystem::file_size("list.txt") < static_cast<std::uintmax_t>(kRecords) * 20) {
      state.SkipWithError("the list is short");
    }
  }
  std::filesystem::current_path(old_cwd);
}

void BM_ReadAndSortTitles(benchmark::State& state) {
  BigFile file(Shape::ManyEqual);
  file.Lay();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int in = ::open((file.dir / "SONGS.DAT").c_str(), O_RDONLY);
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(in);
    std::vector<std::string> titles;
    for (std::size_t at = SongRecordSize; at + SongRecordSize <= bytes.size(); at += SongRecordSize) {
      titles.emplace_back(bytes.data() + at + 163, static_cast<std::uint8_t>(bytes[at + 162]));
    }
    std::sort(titles.begin(), titles.end());
    benchmark::DoNotOptimize(titles.data());
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    Record(state, "read and sort", took.count());
  }
}

void BM_CopyFile(benchmark::State& state) {
  BigFile file(Shape::Distinct);
  file.Lay();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // A durable copy, as a deletion makes one: read, write, sync.
    int in = ::open((file.dir / "SONGS.DAT").c_str(), O_RDONLY);
    int out = ::open((file.dir / "COPY.DAT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(1 << 16);
    for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
      if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) state.SkipWithError("write");
    }
    ::fsync(out);
    ::close(in);
    ::close(out);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    Record(state, "copy", took.count());
  }
}

void BM_DeleteSong(benchmark::State& state) {
  BigFile file(Shape::Distinct);
  auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(file.dir);
  for (auto _ : state) {
    file.Lay();
    ScriptedConsole scripted("16000\ry");
    auto start = std::chrono::steady_clock::now();
    DeleteSong(scripted.console);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    Record(state, "delete", took.count());
    if (std::filesystem::file_size("SONGS.DAT") != file.original.size() - SongRecordSize) {
      state.SkipWithError("the song was not deleted");
    }
  }
  std::filesystem::current_path(old_cwd);
}

void BM_AddSong(benchmark::State& state) {
  BigFile file(Shape::Distinct);
  auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(file.dir);
  for (auto _ : state) {
    file.Lay();
    std::vector<SongRecord> song(1);
    song[0].Level = '2';
    song[0].Title = "A new song";
    ScrambleText(song[0].Title);
    auto start = std::chrono::steady_clock::now();
    AppendSongs(song);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    Record(state, "add", took.count());
    if (std::filesystem::file_size("SONGS.DAT") != file.original.size() + SongRecordSize) {
      state.SkipWithError("the song was not added");
    }
  }
  std::filesystem::current_path(old_cwd);
}

}  // namespace

BENCHMARK(BM_ListToFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndSortTitles)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFile)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSong)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddSong)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  RegisterSorts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  int missed = 0;
  // A goal of 0: a figure shown, with no goal.
  auto ratio = [&missed](const std::string& what, const std::string& slow, const std::string& fast, double goal) {
    if (!g_seconds.count(slow) || !g_seconds.count(fast) || Median(fast) <= 0) return;
    const double figure = Median(slow) / Median(fast);
    const bool met = goal <= 0 || figure <= goal;
    if (!met) ++missed;
    std::printf("%-66s %8.2f x   (%.4f s against %.4f s)%s\n", what.c_str(), figure, Median(slow), Median(fast),
                met ? "" : "   NOT MET");
  };
  std::printf("\nAt %d records, each figure the ratio of the medians of its runs and its reference's:\n", kRecords);
  for (const ShapeName& shape : kShapes) {
    const std::string name = shape.name;
    ratio("sort, " + name + ": shipped / plain sort (goal <= 2)", name + "/shipped", name + "/plain", 2);
  }
  for (const ShapeName& shape : kShapes) {
    if (!shape.with_exchange) continue;
    const std::string name = shape.name;
    ratio("sort, " + name + ": literal exchange sort / shipped", name + "/exchange", name + "/shipped", 0);
  }
  ratio("alphabetical list to a file / read + sort titles (goal <= 2)", "list", "read and sort", 2);
  ratio("delete one song / copy the file once", "delete", "copy", 0);
  ratio("add one song / delete one song (goal <= 2)", "add", "delete", 2);
  std::printf(missed == 0 ? "Every goal met.\n" : "%d goals NOT MET.\n", missed);
  return 0;
}
