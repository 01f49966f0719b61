// SPDX-License-Identifier: MIT
#include "csv.h"

// Nothing is read here; the source is first called when a byte is looked at.
CsvReader::CsvReader(Source more, std::size_t max_fields, std::size_t max_field_bytes)
    : more_(std::move(more)), max_fields_(max_fields), max_field_bytes_(max_field_bytes) {}

// At least `count` bytes ahead of the position, unless the text ends first.
bool CsvReader::Have(std::size_t count) {
  // The position never passes the buffer's end, so this unsigned subtraction cannot wrap. Bytes
  // already consumed are dropped before a new piece is added, which moves the rest: an index into
  // the buffer kept across a call to Have or Peek may be stale, while an offset from the position
  // stays good.
  while (buffer_.size() - at_ < count) {
    if (ended_) return false;
    if (at_ > 0) {
      buffer_.erase(0, at_);
      at_ = 0;
    }
    std::string chunk;
    if (!more_(chunk) || chunk.empty()) {
      ended_ = true;
      return buffer_.size() - at_ >= count;
    }
    buffer_ += chunk;
  }
  return true;
}

int CsvReader::Peek(std::size_t ahead) {
  if (!Have(ahead + 1)) return -1;
  // The unsigned cast keeps byte 0xFF as 255, distinct from the -1 that marks the end.
  return static_cast<unsigned char>(buffer_[at_ + ahead]);
}

// A fault is final, as Next refuses to go on once the flag is set. The false result lets a caller
// record the fault and leave in one statement.
bool CsvReader::Fail(long at, std::string reason) {
  failed_ = true;
  error_.line = at;
  error_.reason = std::move(reason);
  return false;
}

// A UTF-8 byte-order mark at the start is passed over, once.
void CsvReader::Start() {
  if (started_) return;
  started_ = true;
  if (Peek(0) == 0xEF && Peek(1) == 0xBB && Peek(2) == 0xBF) at_ += 3;
}

// Only peeks, so the first row is still there for Next, and the choice takes effect only when
// passed to SetSeparator. A doubled quote flips the state twice and so leaves it unchanged. For
// "a;b;c,d" the counts are 1, 2 and 0, giving ';'.
char CsvReader::SeparatorOfFirstLine() {
  Start();
  int counts[3] = {0, 0, 0};
  const char candidates[3] = {',', ';', '\t'};
  bool quoted = false;
  constexpr std::size_t kLookAhead = 64 * 1024;  // a header row is short
  for (std::size_t ahead = 0; ahead < kLookAhead; ++ahead) {
    int c = Peek(ahead);
    if (c < 0 || (!quoted && (c == '\n' || c == '\r'))) break;
    if (c == '"') quoted = !quoted;
    for (int k = 0; k < 3; ++k) {
      if (!quoted && c == candidates[k]) ++counts[k];
    }
  }
  int best = 0;
  for (int k = 1; k < 3; ++k) {
    // Strictly greater, so a tie goes to the earlier candidate.
    if (counts[k] > counts[best]) best = k;
  }
  return candidates[best];
}

bool CsvReader::Next(CsvRow& row) {
  if (failed_) return false;
  Start();
  // An empty line is no row.
  for (;;) {
    int c = Peek(0);
    if (c == '\n') {
      ++at_;
      ++line_;
    } else if (c == '\r' && Peek(1) == '\n') {
      at_ += 2;
      ++line_;
    } else {
      break;
    }
  }
  if (Peek(0) < 0) return false;
  row.line = line_;
  // The row's strings are used again, their room kept: a field is read
  // into the next one. A fault leaves the row with the fields finished.
  std::size_t count = 0;
  auto fail = [&row, &count, this](long at, std::string reason) {
    row.fields.resize(count);
    return Fail(at, std::move(reason));
  };
  for (;;) {  // one field
    if (count == max_fields_) {
      return fail(row.line, "more than " + std::to_string(max_fields_) + " fields in the row");
    }
    if (count == row.fields.size()) row.fields.emplace_back();
    std::string& field = row.fields[count];
    field.clear();
    if (Peek(0) == '"') {
      const long opened = line_;
      ++at_;
      for (;;) {
        // The bytes up to the next quote, NUL or line feed, at once.
        if (!Have(1)) return fail(opened, "a quoted field is not closed");
        const std::size_t run = RunUntil(kQuotedStops);
        field.append(buffer_, at_, run);
        at_ += run;
        if (field.size() > max_field_bytes_) {
          return fail(opened, "a field of more than " + std::to_string(max_field_bytes_) + " bytes");
        }
        int c = Peek(0);
        if (c < 0) return fail(opened, "a quoted field is not closed");
        if (c != '"' && c != '\0' && c != '\n') continue;  // the buffer's end: more comes
        ++at_;
        if (c == '"') {
          if (Peek(0) == '"') {
            field += '"';
            ++at_;
            continue;
          }
          break;
        }
        if (c == '\0') return fail(line_, "a NUL byte");
        ++line_;
        field += '\n';
      }
      int after = Peek(0);
      if (after >= 0 && after != separator_ && after != '\n' && after != '\r') {
        return fail(line_, "a character after the closing quote of a field");
      }
    } else {
      for (;;) {
        // The bytes up to the next byte that ends the field or is refused.
        if (!Have(1)) break;
        const std::size_t run = RunUntil(plain_stops_);
        field.append(buffer_, at_, run);
        at_ += run;
        if (field.size() > max_field_bytes_) {
          return fail(line_, "a field of more than " + std::to_string(max_field_bytes_) + " bytes");
        }
        if (at_ < buffer_.size()) break;  // stopped at such a byte
      }
      const int c = Peek(0);
      if (c == '"') return fail(line_, "a quote inside a field that does not start with one");
      if (c == '\0') return fail(line_, "a NUL byte");
    }
    ++count;
    if (Peek(0) == separator_) {
      ++at_;
      continue;
    }
    break;
  }
  row.fields.resize(count);
  // The row's line end, or the end of the text.
  if (Peek(0) == '\r') {
    if (Peek(1) != '\n') return Fail(line_, "a carriage return without a line feed");
    ++at_;
  }
  if (Peek(0) >= 0) {
    ++at_;  // the line feed
    ++line_;
  }
  return true;
}

CsvReader::Source WholeText(std::string_view text) {
  // The flag lives in the closure, hence mutable; the view is captured, not the characters.
  return [text, given = false](std::string& chunk) mutable {
    if (given) return false;
    given = true;
    chunk.assign(text);
    return true;
  };
}

// Rows are appended to what the caller passed in, and those read before a fault stay there.
bool ReadCsv(std::string_view text, std::size_t max_fields, std::size_t max_field_bytes,
             std::vector<CsvRow>& rows, CsvError& error) {
  CsvReader reader(WholeText(text), max_fields, max_field_bytes);
  CsvRow row;
  while (reader.Next(row)) rows.push_back(std::move(row));
  if (reader.Failed()) {
    error = reader.Error();
    return false;
  }
  return true;
}

namespace {

bool NeedsQuotes(std::string_view value) {
  for (char c : value) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

}  // namespace

void AppendCsvField(std::string& out, std::string_view value) {
  if (!NeedsQuotes(value)) {
    out.append(value);
    return;
  }
  out += '"';
  for (std::size_t quote; (quote = value.find('"')) != std::string_view::npos; value.remove_prefix(quote + 1)) {
    out.append(value.substr(0, quote + 1));
    out += '"';
  }
  out.append(value);
  out += '"';
}

std::string CsvField(std::string_view value) {
  std::string field;
  AppendCsvField(field, value);
  return field;
}

namespace {

// The text would be a formula, or is one behind apostrophes of its own.
bool LooksLikeFormula(std::string_view value) {
  const std::size_t first = value.find_first_not_of('\'');
  return first != std::string_view::npos && std::string_view("=+-@\t\r").find(value[first]) != std::string_view::npos;
}

}  // namespace

bool IsPlainSpreadsheetField(std::string_view value) { return !LooksLikeFormula(value) && !NeedsQuotes(value); }

void AppendSpreadsheetField(std::string& out, std::string_view value) {
  if (LooksLikeFormula(value)) {
    std::string guarded = "'";
    guarded.append(value);
    AppendCsvField(out, guarded);
    return;
  }
  AppendCsvField(out, value);
}

std::string_view SpreadsheetText(std::string_view field) {
  if (!field.empty() && field[0] == '\'' && LooksLikeFormula(field)) field.remove_prefix(1);
  return field;
}
