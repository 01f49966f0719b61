// SPDX-License-Identifier: MIT
// Any bytes as a CSV file of songs from another board, through the checks
// that import makes: a file that passes gives only songs that fit their
// record (a level 1 to 5, every text within its capacity), and those songs,
// written out as CSV again, pass again unchanged; a file that fails names
// the line of each fault.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cp437.h"
#include "csv.h"
#include "song_bulk.h"

namespace {

template <int N>
std::string Field(ShortString<N> text) {
  UnscrambleText(text);
  std::string out;
  for (char c : text.View()) AppendUtf8(out, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  std::string field;
  AppendSpreadsheetField(field, out);  // as the export writes it
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ImportPlan plan;
  if (!PlanImport(text, plan)) {
    if (plan.faults.empty()) std::abort();
    for (const std::string& fault : plan.faults) {
      if (fault.rfind("line ", 0) != 0) std::abort();
    }
    return 0;
  }
  std::string again = std::string(SongCsvHeader) + "\r\n";
  for (const SongRecord& song : plan.songs) {
    if (song.Level < '1' || song.Level > '5') std::abort();
    if (song.Title.length > 75 || song.Clue.length > 160 || song.Lyrics.length > 160) std::abort();
    again += "0," + std::string(1, song.Level) + "," + Field(song.Title) + "," + Field(song.Clue) + "," +
             Field(song.Lyrics) + "\r\n";
  }
  ImportPlan replanned;
  if (!PlanImport(again, replanned) || replanned.songs.size() != plan.songs.size()) std::abort();
  for (std::size_t i = 0; i < plan.songs.size(); ++i) {
    if (EncodeSongRecord(plan.songs[i]) != EncodeSongRecord(replanned.songs[i])) std::abort();
  }
  return 0;
}
