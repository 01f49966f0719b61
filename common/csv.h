// SPDX-License-Identifier: MIT
#pragma once
// Comma-separated values as RFC 4180 has them, for moving data to and from
// spreadsheets and other boards: fields separated by commas, a field in
// double quotes when it holds a comma, a quote or a line end, and a quote
// inside one written twice. Lines end in CR LF or LF; a UTF-8 byte-order
// mark at the start is passed over. A file from elsewhere is outside input:
// the reader takes nothing on trust and says where it stopped.

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct CsvRow {
  long line = 0;  // the line of the file the row starts on, from 1
  std::vector<std::string> fields;
};

struct CsvError {
  long line = 0;
  std::string reason;
};

namespace csv_stops {
// The bytes that end a run of a field's bytes.
constexpr std::array<bool, 256> At(std::initializer_list<unsigned char> bytes) {
  std::array<bool, 256> stops{};
  for (unsigned char byte : bytes) stops[byte] = true;
  return stops;
}
}  // namespace csv_stops

// Rows one at a time from a text that comes in pieces (a file read a piece
// at a time), so that a large file is never held whole. The same rules and
// faults as ReadCsv.
class CsvReader {
 public:
  // Gives the next piece of the text; false (or an empty piece) at its end.
  using Source = std::function<bool(std::string& chunk)>;
  CsvReader(Source more, std::size_t max_fields, std::size_t max_field_bytes);

  // The next row: false at the end of the text, or at a fault (Failed).
  bool Next(CsvRow& row);
  // Fields are separated by commas unless told otherwise.
  void SetSeparator(char separator) {
    separator_ = separator;
    plain_stops_ = csv_stops::At({'\n', '\r', '"', '\0'});
    plain_stops_[static_cast<unsigned char>(separator_)] = true;
  }
  // Of a comma, a semicolon and a tab, the one the first line holds most
  // of outside quotes (a comma when none): what a spreadsheet wrote in the
  // header row. Read ahead, before the first row is taken.
  char SeparatorOfFirstLine();
  bool Failed() const { return failed_; }
  const CsvError& Error() const { return error_; }

 private:
  void Start();
  bool Have(std::size_t count);
  int Peek(std::size_t ahead);  // the byte, or -1 past the end
  // How many bytes of the buffer, from the position, come before the first
  // that `stops` holds (or the buffer's end).
  using Stops = std::array<bool, 256>;
  std::size_t RunUntil(const Stops& stops) const {
    std::size_t end = at_;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
    while (end < buffer_.size() && !stops[bytes[end]]) ++end;
    return end - at_;
  }
  // What ends a run of a quoted field, and of a plain one (with the separator).
  static constexpr Stops kQuotedStops = csv_stops::At({'"', '\0', '\n'});
  Stops plain_stops_ = csv_stops::At({',', '\n', '\r', '"', '\0'});
  bool Fail(long at, std::string reason);

  Source more_;
  std::size_t max_fields_;
  std::size_t max_field_bytes_;
  std::string buffer_;
  std::size_t at_ = 0;
  long line_ = 1;
  bool started_ = false;
  bool ended_ = false;
  bool failed_ = false;
  char separator_ = ',';
  CsvError error_;
};

// A source that gives all of `text` as its one piece (the text must outlive
// the reader).
CsvReader::Source WholeText(std::string_view text);

// Reads every row of `text`; an empty line is no row. Stops at the first
// fault: a quote inside an unquoted field or after a closing one, a quoted
// field left open, a NUL byte, a row of more than `max_fields` fields or a
// field of more than `max_field_bytes` bytes. Returns false and says where.
bool ReadCsv(std::string_view text, std::size_t max_fields, std::size_t max_field_bytes,
             std::vector<CsvRow>& rows, CsvError& error);

// One field as it is written: in quotes when it must be.
std::string CsvField(std::string_view value);
// The same, added to the end of `out`.
void AppendCsvField(std::string& out, std::string_view value);

// A text for a spreadsheet. One that a spreadsheet would take for a
// formula (it begins with "=", "+", "-", "@", a tab or a carriage return)
// is written with an apostrophe before it, as spreadsheet makers advise, so
// that a text from elsewhere never runs as a formula where the file is
// opened; so is one that begins with apostrophes before such a character,
// so that SpreadsheetText gives every text back as it was.
void AppendSpreadsheetField(std::string& out, std::string_view value);
// True when AppendSpreadsheetField would append the value as it is.
bool IsPlainSpreadsheetField(std::string_view value);
// A field of such a file without the apostrophe put before a formula's
// first character.
std::string_view SpreadsheetText(std::string_view field);
