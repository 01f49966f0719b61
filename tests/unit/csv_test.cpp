// SPDX-License-Identifier: MIT
// The CSV reader: what RFC 4180 allows, and where a damaged file stops it.

#include "csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Drops the line numbers so that rows can be compared with plain nested lists.
Rows Fields(const std::vector<CsvRow>& rows) {
  Rows fields;
  for (const CsvRow& row : rows) fields.push_back(row.fields);
  return fields;
}

TEST(ReadCsv, ReadsWhatTheFormatAllows) {
  struct Case {
    const char* name;
    std::string text;
    Rows expected;
    std::vector<long> lines;
  };
  const Case cases[] = {
      {"CR LF and a missing last line end", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"LF, a byte-order mark, empty lines", "\xEF\xBB\xBFx\n\n\ny\n", {{"x"}, {"y"}}, {1, 4}},
      {"quotes, commas and line ends in a field", "\"a,\"\"b\"\"\r\nc\",d\ne", {{"a,\"b\"\r\nc", "d"}, {"e"}},
       {1, 3}},
      {"empty fields", ",,\n\"\",x", {{"", "", ""}, {"", "x"}}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CsvRow> rows;
    CsvError error;
    // The limits are 8 fields a row and 64 bytes a field, the same as in the fault cases below.
    ASSERT_TRUE(ReadCsv(c.text, 8, 64, rows, error)) << error.reason;
    EXPECT_EQ(Fields(rows), c.expected);
    std::vector<long> lines;
    for (const CsvRow& row : rows) lines.push_back(row.line);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(ReadCsv, StopsAtTheFirstFaultAndSaysWhere) {
  struct Case {
    std::string text;
    long line;
    const char* reason;
  };
  const Case cases[] = {
      {"ok\nab\"c\n", 2, "a quote inside a field that does not start with one"},
      {"ok\n\"ab\"c\n", 2, "a character after the closing quote of a field"},
      {"ok\n\"a\nb\nc", 2, "a quoted field is not closed"},
      {std::string("ok\na\0b\n", 7), 2, "a NUL byte"},
      {"ok\na,b,c,d,e,f,g,h,i\n", 2, "more than 8 fields in the row"},
      {"ok\n" + std::string(65, 'x'), 2, "a field of more than 64 bytes"},
      {"ok\n\"" + std::string(65, 'x') + "\"", 2, "a field of more than 64 bytes"},
      {"ok\ra", 1, "a carriage return without a line feed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::vector<CsvRow> rows;
    CsvError error;
    EXPECT_FALSE(ReadCsv(c.text, 8, 64, rows, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.reason, c.reason);
  }
}

TEST(CsvField, QuotesOnlyWhatMustBeAndReadsBack) {
  EXPECT_EQ(CsvField("plain text"), "plain text");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  // Holds a comma, quotes and a line end together, so reading it back checks that the writer's
  // quoting and the reader agree.
  const std::string field = "line\r\nend, \"quoted\"";
  std::vector<CsvRow> rows;
  CsvError error;
  ASSERT_TRUE(ReadCsv(CsvField(field) + "," + CsvField("x"), 4, 64, rows, error));
  EXPECT_EQ(Fields(rows), (Rows{{field, "x"}}));
}

}  // namespace
