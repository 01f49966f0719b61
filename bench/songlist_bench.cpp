// How the alphabetical song list and the deletion of a song fare at the
// largest SONGS.DAT the format allows (32767 records, about 13 MB):
//   - the shipped sort against the plain exchange sort over the titles, on
//     titles that all differ and on titles with many repeats; both must give
//     the same order;
//   - deleting one song against copying the file once.
// Prints the times and the ratios. Run with `make bench`.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "delete_song.h"
#include "scripted_console.h"
#include "song_file.h"
#include "songlist.h"

namespace {

constexpr int kRecords = 32767;  // header included: the largest 16-bit count
constexpr std::size_t kEntries = kRecords;

void SetTitle(OrderEntry& entry, const std::string& title) {
  entry.Title = title;
  ScrambleText(entry.Title);  // the table holds titles as stored
}

std::vector<OrderEntry> MakeTable(bool all_differ) {
  std::mt19937 random(1);
  std::vector<OrderEntry> table(kEntries + 1);
  for (std::size_t i = 1; i <= kEntries; ++i) {
    std::string title;
    if (all_differ) {
      title = "Song " + std::to_string(random() % 1000000) + " #" + std::to_string(i);
    } else {
      title = "Title number " + std::to_string(random() % 300);  // about 110 copies of each
    }
    SetTitle(table[i], title);
    table[i].Number = static_cast<std::int16_t>(i);
  }
  return table;
}

std::map<std::string, double> g_seconds;  // results by benchmark name, for the ratios

void Record(benchmark::State& state, const std::string& name, double seconds) {
  state.SetIterationTime(seconds);
  g_seconds[name] = seconds;
}

void BM_Sort(benchmark::State& state, const char* key, bool all_differ, bool naive) {
  const std::vector<OrderEntry> input = MakeTable(all_differ);
  std::vector<OrderEntry> reference = input;
  SortOrderTable(reference);
  for (auto _ : state) {
    std::vector<OrderEntry> table = input;
    auto start = std::chrono::steady_clock::now();
    if (naive) ExchangeSortOrderTable(table);
    else SortOrderTable(table);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    Record(state, key, took.count());
    for (std::size_t i = 1; i <= kEntries; ++i) {
      if (table[i].Number != reference[i].Number) {
        state.SkipWithError("the two sorts disagree");
        return;
      }
    }
  }
}

struct BigFile {
  BigFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "melo-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    std::string bytes;
    HeaderRecord header;
    header.Level = 'R';
    SongBytes record = EncodeSongRecord(header);
    bytes.append(record.begin(), record.end());
    for (int i = 1; i < kRecords; ++i) {
      SongRecord song;
      song.Level = static_cast<char>('1' + i % 5);
      song.Title = "Song " + std::to_string(i);
      song.Clue = std::string(150, 'c');
      song.Lyrics = std::string(150, 'l');
      song.Number = static_cast<std::int16_t>(i);
      record = EncodeSongRecord(song);
      bytes.append(record.begin(), record.end());
    }
    original = bytes;
  }
  ~BigFile() { std::filesystem::remove_all(dir); }
  void Lay() const { std::ofstream(dir / "SONGS.DAT", std::ios::binary) << original; }

  std::filesystem::path dir;
  std::string original;
};

void BM_CopyFile(benchmark::State& state) {
  BigFile file;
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
  BigFile file;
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

}  // namespace

BENCHMARK_CAPTURE(BM_Sort, all_differ_exchange, "differ/exchange", true, true)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, all_differ_shipped, "differ/shipped", true, false)
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, many_equal_exchange, "equal/exchange", false, true)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, many_equal_shipped, "equal/shipped", false, false)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFile)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSong)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto ratio = [](const char* what, const std::string& slow, const std::string& fast) {
    if (!g_seconds.count(slow) || !g_seconds.count(fast) || g_seconds[fast] <= 0) return;
    std::printf("%-40s %8.1f x   (%.3f s against %.3f s)\n", what, g_seconds[slow] / g_seconds[fast],
                g_seconds[slow], g_seconds[fast]);
  };
  std::printf("\n");
  ratio("sort, all titles differ: exchange/shipped", "differ/exchange", "differ/shipped");
  ratio("sort, many equal titles: exchange/shipped", "equal/exchange", "equal/shipped");
  ratio("delete one song / copy the file once", "delete", "copy");
  return 0;
}
