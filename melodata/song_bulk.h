// SPDX-License-Identifier: MIT
#pragma once
// SONGS.DAT in bulk, from the command line, with no screen: export to a CSV
// file, import from one, and a check of what a door would trip on. Each
// gives the program's exit code and writes its messages to the streams it
// is given (the standard output and error in the program).

#include <cstdio>
#include <optional>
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
// The character set of an imported CSV file: UTF-8, or one that a
// spreadsheet may save in, each byte a character (Excel's plain CSV on a
// Western Windows is Windows-1252).
enum class CsvCharset { Utf8, Windows1252, Cp437 };
// "utf-8", "windows-1252", "cp437" and their usual other spellings, any
// case; nothing for another name.
std::optional<CsvCharset> CsvCharsetNamed(std::string_view name);
// A piece of text of that character set in UTF-8, which import reads.
std::string CsvTextAsUtf8(std::string_view text, CsvCharset charset);

int ImportSongs(std::string_view csv_name, bool replace, std::FILE* out, std::FILE* err,
                CsvCharset charset = CsvCharset::Utf8);

// The song list as the printer gets it, numeric or alphabetical, to
// `list_name` ("-": the standard output) in this host's text, with no
// question and no pause: 0, or the DOS number of a failed file operation.
int ListSongsFor(bool alphabetical, std::string_view list_name, std::FILE* err);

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
  long first_not_utf8 = 0;           // the first line with bytes that are not UTF-8, told once
};
class CsvReader;
// True when there is no fault. Used by import, its tests and its fuzz target.
bool PlanImport(CsvReader& rows, ImportPlan& plan);
bool PlanImport(std::string_view text, ImportPlan& plan);
