#include "csv.h"

bool ReadCsv(std::string_view text, std::size_t max_fields, std::size_t max_field_bytes,
             std::vector<CsvRow>& rows, CsvError& error) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  long line = 1;
  std::size_t i = 0;
  auto fail = [&](long at, std::string reason) {
    error.line = at;
    error.reason = std::move(reason);
    return false;
  };
  while (i < text.size()) {
    // An empty line is no row.
    if (text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      i += text[i] == '\r' ? 2 : 1;
      ++line;
      continue;
    }
    CsvRow row;
    row.line = line;
    for (;;) {  // one field
      if (row.fields.size() == max_fields) {
        return fail(row.line, "more than " + std::to_string(max_fields) + " fields in the row");
      }
      std::string field;
      if (i < text.size() && text[i] == '"') {
        const long opened = line;
        ++i;
        for (;;) {
          if (i == text.size()) return fail(opened, "a quoted field is not closed");
          char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\0') return fail(line, "a NUL byte");
          if (c == '\n') ++line;
          field += c;
          if (field.size() > max_field_bytes) {
            return fail(opened, "a field of more than " + std::to_string(max_field_bytes) + " bytes");
          }
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && !(text[i] == '\r')) {
          return fail(line, "a character after the closing quote of a field");
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          char c = text[i++];
          if (c == '"') return fail(line, "a quote inside a field that does not start with one");
          if (c == '\0') return fail(line, "a NUL byte");
          field += c;
          if (field.size() > max_field_bytes) {
            return fail(line, "a field of more than " + std::to_string(max_field_bytes) + " bytes");
          }
        }
      }
      row.fields.push_back(std::move(field));
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    // The row's line end, or the end of the text.
    if (i < text.size() && text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      } else {
        return fail(line, "a carriage return without a line feed");
      }
    }
    if (i < text.size()) {
      ++i;  // the line feed
      ++line;
    }
    rows.push_back(std::move(row));
  }
  return true;
}

std::string CsvField(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}
