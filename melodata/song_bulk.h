// SPDX-License-Identifier: MIT
#pragma once
// SONGS.DAT in bulk, from the command line, with no screen: export to a CSV
// file, import from one, and a check of what a door would trip on. Each
// gives the program's exit code and writes its messages to the streams it
// is given (the standard output and error in the program).

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "song_file.h"

// The CSV file's header row, and its columns in that order.
inline constexpr const char* SongCsvHeader = "number,level,title,clue,lyrics";

// Writes every song of SONGS.DAT, in file order, to `csv_name` ("-": the
// standard output) as UTF-8 CSV: the header row, then a row a song, the
// texts unscrambled. 0, or the DOS error number of a failed file operation.
int ExportSongs(std::string_view csv_name, std::FILE* err);

// Appends the songs of a CSV file as if each were added at the menu, or
// with `replace` puts them in place of every song, numbered from 1: every
// row is checked first, and any bad one is told on `err` with its line and
// the reason, and nothing is written (2). An existing SONGS.DAT is kept as
// SONGS.BAK before it changes. Then 0, or the DOS number of a failed file
// operation, SONGS.DAT as it was (cut back to the records it had).
int ImportSongs(std::string_view csv_name, bool replace, std::FILE* out, std::FILE* err);

// Tells on `out` what a door would trip on in SONGS.DAT: 0 when nothing,
// 1 when something; the DOS number when the file cannot be read.
int CheckSongs(std::FILE* out, std::FILE* err);

// The songs of a CSV text as import takes them, a row at a time: the records
// to append (texts scrambled, numbers still to give), or the faults found,
// as "line 7: ...". What is held is bounded whatever the file's length: the
// songs that the song numbers have room for, and the first faults.
inline constexpr std::size_t MostSongsImported = LargestSongRecords - 1;
inline constexpr std::size_t MostFaultsTold = 50;
struct ImportPlan {
  std::vector<SongRecord> songs;     // at most MostSongsImported
  long song_rows = 0;                // every good row, also those past that
  std::vector<std::string> faults;   // at most MostFaultsTold
  long fault_count = 0;              // every fault
};
class CsvReader;
// True when there is no fault. Used by import, its tests and its fuzz target.
bool PlanImport(CsvReader& rows, ImportPlan& plan);
bool PlanImport(std::string_view text, ImportPlan& plan);
