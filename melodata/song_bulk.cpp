// SPDX-License-Identifier: MIT
#include "song_bulk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <cstring>

#include "cp437.h"
#include "csv.h"
#include "dos_error.h"
#include "dos_files.h"
#include "songlist.h"
#include "terminal.h"
#include "text.h"

namespace {

// No text of a song is longer than 160 characters of up to 3 UTF-8 bytes.
constexpr std::size_t kLargestField = 4096;

// A stored text in UTF-8 as a CSV field, at the end of `row`: converted in
// place, and quoted or guarded (AppendSpreadsheetField) only where it needs it.
template <int N>
void AppendStoredText(std::string& row, ShortString<N> text) {
  UnscrambleText(text);
  const std::size_t start = row.size();
  AppendCp437AsUtf8(row, text.View());
  if (IsPlainSpreadsheetField(std::string_view(row).substr(start))) return;
  const std::string field = row.substr(start);
  row.resize(start);
  AppendSpreadsheetField(row, field);
}

// One character of UTF-8 at `i`: its code point and length in bytes, or
// false for bytes that are not UTF-8 (a bad lead or continuation, an
// overlong form, a surrogate, past U+10FFFF, or cut off at the end).
bool DecodeUtf8(std::string_view utf8, std::size_t i, char32_t& code, std::size_t& length) {
  auto lead = static_cast<std::uint8_t>(utf8[i]);
  length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4                 ? 4
                                                          : 0;
  if (length == 0 || i + length > utf8.size()) return false;
  code = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    auto next = static_cast<std::uint8_t>(utf8[i + k]);
    if ((next & 0xC0) != 0x80) return false;
    code = (code << 6) | (next & 0x3F);
  }
  return !((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
           (code >= 0xD800 && code <= 0xDFFF));
}

// The character at `at` in code page 437, put at `put`, both moved past it;
// false with the reason where code page 437 lacks it, or with no reason
// where the bytes are not UTF-8.
bool Cp437Character(std::string_view utf8, std::size_t& at, char*& put, std::string& reason) {
  char32_t code = 0;
  std::size_t length = 0;
  if (!DecodeUtf8(utf8, at, code, length)) {
    reason.clear();
    return false;
  }
  const int byte = UnicodeToCp437(code);
  if (byte < 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
    reason = code < 32 || code == 127 ? std::string("a control character (") + hex + ", a line end or tab?)"
                                      : std::string("a character code page 437 does not have (") + hex + ")";
    return false;
  }
  *put++ = static_cast<char>(byte);
  at += length;
  return true;
}

// UTF-8 to code page 437, every character one it has; else the reason.
// Bytes that are not UTF-8 give an empty reason. `out` gets the text in
// place of what it held.
bool Cp437Text(std::string_view utf8, std::string& out, std::string& reason) {
  // The byte of each code point of one or two UTF-8 bytes (-1: none), made
  // once: most letters beyond ASCII are looked up here at once.
  static const std::array<std::int16_t, 0x800> kTwoByteCodes = [] {
    std::array<std::int16_t, 0x800> table{};
    for (char32_t code = 0; code < 0x800; ++code) table[code] = static_cast<std::int16_t>(UnicodeToCp437(code));
    return table;
  }();
  // A character of code page 437 is one byte, never more than its UTF-8.
  out.resize(utf8.size());
  char* put = out.data();
  const auto* in = reinterpret_cast<const std::uint8_t*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::uint8_t lead = in[i];
    if (lead >= 32 && lead < 127) {  // printable ASCII goes over as it is
      *put++ = static_cast<char>(lead);
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF && i + 1 < utf8.size() && (in[i + 1] & 0xC0) == 0x80) {
      const int byte = kTwoByteCodes[((lead & 0x1Fu) << 6) | (in[i + 1] & 0x3Fu)];
      if (byte >= 0) {
        *put++ = static_cast<char>(byte);
        i += 2;
        continue;
      }
    }
    // The rest decoded in full, and what code page 437 lacks refused.
    if (!Cp437Character(utf8, i, put, reason)) {
      out.clear();
      return false;
    }
  }
  out.resize(static_cast<std::size_t>(put - out.data()));
  return true;
}

void Tell(std::FILE* stream, const std::string& line) { std::fprintf(stream, "melodata: %s\n", line.c_str()); }

// A refused import: nothing of it was written. Exit code 2.
int NothingImported(std::FILE* err) {
  Tell(err, "nothing was imported; SONGS.DAT is as it was");
  return 2;
}

int Failed(std::FILE* err, const DosError& error) {
  Tell(err, ExplainFailure(WithSongFileHint(error)));
  return error.Code();
}

}  // namespace

int ListSongsFor(bool alphabetical, std::string_view list_name, std::FILE* err) {
  std::unique_ptr<ConsoleBackend> backend = MakePlainBackend("melodata");
  Console console(*backend);
  try {
    ListSongs(console, alphabetical, std::string(list_name));
    return 0;
  } catch (const DosError& error) {
    return Failed(err, error);
  }
}

int ExportSongs(std::string_view csv_name, std::FILE* err) {
  try {
    SongFile file(SongFileOpenName);
    file.File().Reset(ModeRead);
    const long records = file.Size();
    // A row at a time, into one buffer: the file's length never decides
    // what is held.
    OutputFile csv(csv_name);
    csv.Write(std::string(SongCsvHeader) + "\r\n");
    if (records > 0) file.ReadBytes();  // the header
    std::string row;
    std::string text;
    row.reserve(1024);
    for (long k = 1; k < records; ++k) {
      SongRecord song = file.Read();
      row.clear();
      row += NumberToText(song.Number);
      row += ',';
      text.clear();
      AppendUtf8(text, Cp437ToUnicode(static_cast<std::uint8_t>(song.Level)));
      AppendCsvField(row, text);
      row += ',';
      AppendStoredText(row, song.Title);
      row += ',';
      AppendStoredText(row, song.Clue);
      row += ',';
      AppendStoredText(row, song.Lyrics);
      row += "\r\n";
      csv.Write(row);
    }
    file.Close();
    csv.Commit();
    return 0;
  } catch (const DosError& error) {
    return Failed(err, error);
  }
}

namespace {

// A field of the file quoted in a message: the first characters, every
// control byte and every byte that is not UTF-8 shown as \xNN, so that no
// byte of the file reaches a terminal as a control.
std::string Quoted(std::string_view field, std::size_t most = 20) {
  std::string out;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < field.size() && shown < most; ++shown) {
    char32_t code = 0;
    std::size_t length = 0;
    if (DecodeUtf8(field, i, code, length) && code >= 32 && code != 127 && !(code >= 0x80 && code < 0xA0)) {
      out.append(field.substr(i, length));
      i += length;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<std::uint8_t>(field[i])));
      out += hex;
      ++i;
    }
  }
  return out;
}

void AddFault(ImportPlan& plan, std::string fault) {
  ++plan.fault_count;
  if (plan.faults.size() < MostFaultsTold) plan.faults.push_back(std::move(fault));
}

// A field without the blanks a spreadsheet may put around it.
std::string_view Trimmed(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return field;
}

bool AllEmpty(const std::vector<std::string>& fields) {
  for (const std::string& field : fields) {
    if (!field.empty()) return false;
  }
  return true;
}

}  // namespace

bool PlanImport(CsvReader& reader, ImportPlan& plan) {
  constexpr std::size_t kFirstRoom = 1024;
  plan = {};
  // The separator is the header row's: a comma, or the semicolon or tab of
  // a spreadsheet in a locale that writes decimal commas.
  reader.SetSeparator(reader.SeparatorOfFirstLine());
  CsvRow header_row;
  if (!reader.Next(header_row)) {
    if (reader.Failed()) {
      AddFault(plan, "line " + std::to_string(reader.Error().line) + ": " + reader.Error().reason);
    } else {
      AddFault(plan, "line 1: no header row (" + std::string(SongCsvHeader) + ")");
    }
    return false;
  }
  // The header names the columns; number may be left out, and is ignored.
  const char* const wanted[] = {"level", "title", "clue", "lyrics"};
  std::array<std::size_t, 4> column{};
  const std::vector<std::string>& header = header_row.fields;
  for (std::size_t w = 0; w < 4; ++w) {
    column[w] = header.size();
    for (std::size_t c = 0; c < header.size(); ++c) {
      if (SameLettersIgnoringCase(Trimmed(header[c]), wanted[w])) column[w] = c;
    }
    if (column[w] == header.size()) {
      AddFault(plan, "line " + std::to_string(header_row.line) + ": the header row has no " + wanted[w] + " column (" +
                         SongCsvHeader + ")");
    }
  }
  if (plan.fault_count > 0) return false;

  CsvRow row;
  std::string converted[3];  // a row's title, clue and lyrics in code page 437, their room kept
  std::string reason;
  while (reader.Next(row)) {
    if (AllEmpty(row.fields)) continue;  // the empty rows a spreadsheet leaves at the end
    const std::string at = "line " + std::to_string(row.line) + ": ";
    if (row.fields.size() != header.size()) {
      AddFault(plan, at + std::to_string(row.fields.size()) + " fields where the header has " +
                         std::to_string(header.size()));
      continue;
    }
    SongRecord song;
    const std::string_view level = Trimmed(row.fields[column[0]]);
    if (level.size() != 1 || level[0] < '1' || level[0] > '5') {
      AddFault(plan, at + "the level is \"" + Quoted(row.fields[column[0]]) + "\", not 1 to 5");
      continue;
    }
    song.Level = level[0];
    struct Text {
      const char* name;
      std::size_t column;
      std::size_t capacity;
    };
    const Text texts[] = {{"title", column[1], 75}, {"clue", column[2], 160}, {"lyrics", column[3], 160}};
    bool good = true;
    for (int t = 0; t < 3 && good; ++t) {
      converted[t].clear();
      reason.clear();
      if (!Cp437Text(SpreadsheetText(row.fields[texts[t].column]), converted[t], reason) && reason.empty()) {
        // Another character set: told once for the whole file.
        if (plan.first_not_utf8 == 0) plan.first_not_utf8 = row.line;
        good = false;
      } else if (!reason.empty()) {
        std::string fault = at;
        fault.append("the ").append(texts[t].name).append(" has ").append(reason);
        AddFault(plan, fault);
        good = false;
      } else if (converted[t].size() > texts[t].capacity) {
        AddFault(plan, at + "the " + texts[t].name + " has " + std::to_string(converted[t].size()) +
                           " characters, more than its " + std::to_string(texts[t].capacity));
        good = false;
      }
    }
    if (!good) continue;
    ++plan.song_rows;
    if (plan.songs.size() >= MostSongsImported) continue;  // refused anyway: counted, not kept
    song.Title = converted[0];
    song.Clue = converted[1];
    song.Lyrics = converted[2];
    ScrambleText(song.Title);
    ScrambleText(song.Clue);
    ScrambleText(song.Lyrics);
    // Room for a small import first, then for the most songs at once: a
    // large import is copied once as it grows, not at every doubling.
    if (plan.songs.size() == plan.songs.capacity()) {
      plan.songs.reserve(plan.songs.empty() ? kFirstRoom : MostSongsImported);
    }
    plan.songs.push_back(song);
  }
  if (reader.Failed()) {
    // The rows after the fault are not read: the file is refused whole.
    AddFault(plan, "line " + std::to_string(reader.Error().line) + ": " + reader.Error().reason);
  }
  if (plan.first_not_utf8 > 0) {
    plan.faults.insert(plan.faults.begin(),
                       "line " + std::to_string(plan.first_not_utf8) +
                           " and on: the file is not UTF-8 text; for Excel's \"CSV (comma delimited)\" of a "
                           "Western Windows import it with --charset windows-1252, or save it in Excel as "
                           "\"CSV UTF-8 (comma delimited)\"");
    ++plan.fault_count;
    if (plan.faults.size() > MostFaultsTold) plan.faults.pop_back();
  }
  return plan.fault_count == 0;
}

std::optional<CsvCharset> CsvCharsetNamed(std::string_view name) {
  const std::string named = UpperCase(name);
  for (const char* utf8 : {"UTF-8", "UTF8"}) {
    if (named == utf8) return CsvCharset::Utf8;
  }
  for (const char* windows : {"WINDOWS-1252", "CP1252", "1252"}) {
    if (named == windows) return CsvCharset::Windows1252;
  }
  for (const char* pc : {"CP437", "IBM437", "437"}) {
    if (named == pc) return CsvCharset::Cp437;
  }
  return std::nullopt;
}

std::string CsvTextAsUtf8(std::string_view text, CsvCharset charset) {
  if (charset == CsvCharset::Utf8) return std::string(text);
  std::string utf8;
  utf8.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      utf8 += c;  // ASCII, the CSV's own commas, quotes and line ends among it
    } else {
      AppendUtf8(utf8, charset == CsvCharset::Cp437 ? Cp437ToUnicode(byte) : Windows1252ToUnicode(byte));
    }
  }
  return utf8;
}

bool PlanImport(std::string_view text, ImportPlan& plan) {
  CsvReader reader(WholeText(text), 16, kLargestField);
  return PlanImport(reader, plan);
}

int ImportSongs(std::string_view csv_name, bool replace, std::FILE* out, std::FILE* err, CsvCharset charset) {
  ImportPlan plan;
  bool planned = false;
  try {
    InputFile file(csv_name);
    // Each byte of the single-byte sets is a character: a piece converts alone.
    CsvReader reader(
        [&](std::string& chunk) {
          const bool more = file.Next(chunk);
          if (charset != CsvCharset::Utf8) chunk = CsvTextAsUtf8(chunk, charset);
          return more;
        },
        16, kLargestField);
    planned = PlanImport(reader, plan);
  } catch (const DosError& error) {
    return Failed(err, error);
  }
  const std::string source = csv_name == "-" ? "the standard input" : std::string(csv_name);
  if (!planned) {
    const std::string name = csv_name == "-" ? "the standard input:" : std::string(csv_name);
    for (const std::string& fault : plan.faults) Tell(err, std::string(name).append(" ").append(fault));
    if (plan.fault_count > static_cast<long>(plan.faults.size())) {
      Tell(err, source + ": " + std::to_string(plan.fault_count - static_cast<long>(plan.faults.size())) +
                    " more faults");
    }
    return NothingImported(err);
  }
  if (plan.songs.empty()) {
    Tell(out, "no songs in " + source + "; SONGS.DAT is as it was");
    return 0;
  }
  const std::string kept = "; the library before is kept as " + std::string(SongBackupName);
  try {
    const long count = plan.song_rows;
    if (replace) {
      if (count > static_cast<long>(MostSongsImported)) {
        Tell(err, source + ": " + std::to_string(count) + " songs, more than the 32766 song numbers go to");
        return NothingImported(err);
      }
      SongBackup backup;
      ReplaceSongs(plan.songs, backup);
      std::string told = count == 1 ? "SONGS.DAT now holds 1 song, number 1"
                                    : "SONGS.DAT now holds " + std::to_string(count) + " songs, numbered 1 to " +
                                          std::to_string(count);
      if (backup.kept) told += ", in place of the " + std::to_string(backup.songs) + " it held" + kept;
      Tell(out, told);
      return 0;
    }
    // As the menu adds a song; the song numbers are 16-bit, so the file
    // holds at most 32767 records.
    long first = 0;
    SongBackup backup;
    bool added = count <= static_cast<long>(MostSongsImported) && AppendSongs(plan.songs, [&](long records) {
      first = records;
      return records + count <= LargestSongRecords;
    }, &backup);
    if (!added) {
      Tell(err, source + ": " + std::to_string(count) + (count == 1 ? " song" : " songs") +
                    " would make SONGS.DAT hold " +
                    (first > 0 ? std::to_string(first - 1 + count) : "at least " + std::to_string(count)) +
                    ", more than the 32766 song numbers go to");
      return NothingImported(err);
    }
    Tell(out, (count == 1 ? "1 song added to SONGS.DAT, as number " + std::to_string(first)
                          : std::to_string(count) + " songs added to SONGS.DAT, numbered " + std::to_string(first) +
                                " to " + std::to_string(first + count - 1)) +
                  (backup.kept ? kept : std::string()));
    return 0;
  } catch (const DosError& error) {
    return Failed(err, error);
  }
}

namespace {

// A record's title and clue as stored, their lengths cut to the capacities.
std::string_view StoredTitle(const SongBytes& record) {
  return {reinterpret_cast<const char*>(&record[163]), std::min<std::size_t>(record[162], 75)};
}
std::string_view StoredClue(const SongBytes& record) {
  return {reinterpret_cast<const char*>(&record[2]), std::min<std::size_t>(record[1], 160)};
}

// The two texts, eight bytes at a time, each with its length: equal texts
// give equal hashes, and the table below tells the rest apart by reading.
std::uint64_t TitleAndClueHash(const SongBytes& record) {
  std::uint64_t hash = 0x9E3779B97F4A7C15ULL;
  auto mix = [&hash](std::uint64_t word) {
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 32;
  };
  auto add = [&mix](std::string_view text) {
    mix(text.size());
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, 8);
      mix(word);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, text.data() + i, text.size() - i);
    mix(tail);
  };
  add(StoredTitle(record));
  add(StoredClue(record));
  return hash;
}

// The first record of each title and clue, by their hash: open addressing
// in one block, with room for every record of the largest file.
class FirstRecords {
 public:
  explicit FirstRecords(long records) {
    std::size_t room = 64;
    while (room < static_cast<std::size_t>(std::max(records, 0L)) * 2) room *= 2;
    slots_.assign(room, Slot{});
  }
  // The record that had this hash first, or `record` itself when it is new.
  long FirstWith(std::uint64_t hash, long record) {
    for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[at];
      if (slot.record == 0) {
        slot = {hash, record};
        return record;
      }
      if (slot.hash == hash) return slot.record;
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    long record = 0;  // 0: empty (record 0 is the header, never looked up)
  };
  std::vector<Slot> slots_;
};

bool SameTitleAndClue(const SongBytes& a, const SongBytes& b) {
  return StoredTitle(a) == StoredTitle(b) && StoredClue(a) == StoredClue(b);
}

}  // namespace

int CheckSongs(std::FILE* out, std::FILE* err) {
  try {
    SongFile file(SongFileOpenName);
    file.File().Reset(ModeRead);
    const long records = file.Size();
    std::vector<std::string> found;
    FirstRecords seen(records);  // title and clue: the first record that has them
    const long long bytes = file.File().Bytes();
    if (bytes % SongRecordSize != 0) {
      found.push_back(std::to_string(bytes) + " bytes: " + std::to_string(records) +
                      (records == 1 ? " whole record of " : " whole records of ") + std::to_string(SongRecordSize) +
                      " and " + std::to_string(bytes % SongRecordSize) + " bytes more");
    }
    if (records == 0) found.push_back("no header record");
    for (long k = 0; k < records; ++k) {
      SongBytes record = file.ReadBytes();
      auto at = [k] { return "record " + std::to_string(k) + ": "; };
      auto level = static_cast<char>(record[0]);
      if (k == 0) {
        if (level != 'R') found.push_back(at() + "the header's level is byte " + std::to_string(record[0]) + ", not \"R\"");
      } else {
        if (level < '1' || level > '5') found.push_back(at() + "level byte " + std::to_string(record[0]) + " is not 1 to 5");
        if (SongNumberOf(record) != k) {
          found.push_back(at() + "song number " + std::to_string(SongNumberOf(record)) + ", not " + std::to_string(k));
        }
        // The same song twice, an import run twice: title and clue as
        // stored, found by their hash and told once the earlier record,
        // read again, has them too.
        const long first = seen.FirstWith(TitleAndClueHash(record), k);
        if (first != k) {
          file.Seek(first);
          const bool same = SameTitleAndClue(record, file.ReadBytes());
          file.Seek(k + 1);
          if (same) found.push_back(at() + "the same title and clue as song " + std::to_string(first));
        }
      }
      struct Field {
        const char* name;
        std::size_t offset;
        int capacity;
      };
      for (const Field& field : {Field{"clue", 1, 160}, Field{"title", 162, 75}, Field{"lyrics", 238, 160}}) {
        if (record[field.offset] > field.capacity) {
          found.push_back(at() + "the " + field.name + "'s length " + std::to_string(record[field.offset]) +
                          " is past its capacity " + std::to_string(field.capacity));
        }
      }
    }
    file.Close();
    for (const std::string& line : found) std::fprintf(out, "SONGS.DAT: %s\n", line.c_str());
    const long songs = records > 0 ? records - 1 : 0;
    std::fprintf(out, "SONGS.DAT: %ld %s, %s\n", songs, songs == 1 ? "song" : "songs",
                 found.empty() ? "nothing a door would trip on" :
                 (std::to_string(found.size()) + (found.size() == 1 ? " problem" : " problems")).c_str());
    return found.empty() ? 0 : 1;
  } catch (const DosError& error) {
    return Failed(err, error);
  }
}
