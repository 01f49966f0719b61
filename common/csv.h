#pragma once
// Comma-separated values as RFC 4180 has them, for moving data to and from
// spreadsheets and other boards: fields separated by commas, a field in
// double quotes when it holds a comma, a quote or a line end, and a quote
// inside one written twice. Lines end in CR LF or LF; a UTF-8 byte-order
// mark at the start is passed over. A file from elsewhere is outside input:
// the reader takes nothing on trust and says where it stopped.

#include <cstddef>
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

// Reads every row of `text`; an empty line is no row. Stops at the first
// fault: a quote inside an unquoted field or after a closing one, a quoted
// field left open, a NUL byte, a row of more than `max_fields` fields or a
// field of more than `max_field_bytes` bytes. Returns false and says where.
bool ReadCsv(std::string_view text, std::size_t max_fields, std::size_t max_field_bytes,
             std::vector<CsvRow>& rows, CsvError& error);

// One field as it is written: in quotes when it must be.
std::string CsvField(std::string_view value);
