// SPDX-License-Identifier: MIT
#include "text.h"

#include <gtest/gtest.h>

#include <climits>

#include "short_string.h"

namespace {

// Checks the text helpers at their edges with literal values: number conversion both ways,
// comparison, joining, copying, upper case and the fixed-size string. The tests share no state and
// can run in any order. A conversion answers in two fields: code is 0 on success and otherwise
// not, and value is 0 whenever the text is refused.
TEST(TextToNumber, AcceptsAndRefusesAsTheConsoleConversionDoes) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // Leading spaces are skipped, but a tab or a trailing space is refused. Hexadecimal may fill all
  // 32 bits, so $FFFFFFFF is -1, while decimal must fit the signed range and 2147483648 fails.
  const Case cases[] = {
      {"5", true, 5},
      {" 5", true, 5},
      {"   42", true, 42},
      {"+5", true, 5},
      {"-5", true, -5},
      {"00012", true, 12},
      {"0", true, 0},
      {"$A", true, 10},
      {"$a", true, 10},
      {"-$A", true, -10},
      {"$FFFFFFFF", true, -1},
      {"$7FFFFFFF", true, INT32_MAX},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"5 ", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"$G", false, 0},
      {"$100000000", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"abc", false, 0},
      {"4x", false, 0},
      {"1 2", false, 0},
      {"\t5", false, 0},
      {"--5", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    NumberConversion result = TextToNumber(c.text);
    EXPECT_EQ(result.code == 0, c.ok);
    EXPECT_EQ(result.value, c.value);
  }
}

TEST(TextToNumber, ReportsThePositionOfTheFault) {
  // Positions count from 1: the x is the third character.
  EXPECT_EQ(TextToNumber("12x4").code, 3);
  EXPECT_EQ(TextToNumber("5 ").code, 2);
  EXPECT_NE(TextToNumber("").code, 0);
}

TEST(TextToNumber, SixteenBitVariablesKeepTheLowBits) {
  // 40000 - 65536 is -25536, and hexadecimal 10005 loses its top digit and leaves 5.
  EXPECT_EQ(static_cast<std::int16_t>(TextToNumber("40000").value), -25536);
  EXPECT_EQ(static_cast<std::int16_t>(TextToNumber("$10005").value), 5);
}

TEST(NumberToText, DecimalWithoutFill) {
  EXPECT_EQ(NumberToText(0), "0");
  EXPECT_EQ(NumberToText(-5), "-5");
  EXPECT_EQ(NumberToText(INT32_MIN), "-2147483648");
  EXPECT_EQ(NumberToText(65535), "65535");
}

TEST(CompareText, UnsignedBytesAndShorterPrefixFirst) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const Case cases[] = {
      {"abc", "abd", -1},
      {"abc", "abc", 0},
      {"ab", "abc", -1},
      {"", "a", -1},
      {"", "", 0},
      {"B", "a", -1},                  // case is not folded
      {"\x82", "z", 1},                // 130 is above 122: unsigned
      {std::string("a\0", 2), "a", 1}, // a zero byte still counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    int result = CompareText(c.a, c.b);
    // Only the sign is compared, not the size of the result; swapping the arguments must turn it
    // round.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
    int reverse = CompareText(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
  }
}

TEST(JoinAndCopy, CutAtTheLimitsAndCountFromOne) {
  EXPECT_EQ(JoinText("ab", "cd"), "abcd");
  // 300 characters are cut to 255: all 200 x and the first 55 y.
  EXPECT_EQ(JoinText(std::string(200, 'x'), std::string(100, 'y')).size(), 255u);
  EXPECT_EQ(JoinText(std::string(200, 'x'), std::string(100, 'y')).back(), 'y');

  EXPECT_EQ(CopyText("abcdef", 2, 3), "bcd");
  EXPECT_EQ(CopyText("abcdef", 4, 99), "def");
  EXPECT_EQ(CopyText("abcdef", 7, 1), "");
  EXPECT_EQ(CopyText("abcdef", 1, 0), "");
}

TEST(UpperCase, ChangesOnlyAToZ) {
  // The marks `, { and @ lie directly beside the letter ranges, so a bound that is off by one
  // changes them.
  EXPECT_EQ(UpperCase("az AZ 09 {}`@"), "AZ AZ 09 {}`@");
  EXPECT_EQ(UpCase('\x82'), '\x82');  // e acute stays
  EXPECT_EQ(UpCase('\xE1'), '\xE1');
}

TEST(ShortString, KeepsTheFirstBytesAndZeroesTheRest) {
  ShortString<4> text("abcdef");
  EXPECT_EQ(text.length, 4);
  EXPECT_EQ(text.View(), "abcd");
  // The shorter text must also clear the b left at chars[1].
  text = "x";
  EXPECT_EQ(text.View(), "x");
  EXPECT_EQ(text.chars[1], '\0');
  EXPECT_EQ(sizeof(ShortString<160>), 161u);
}

}  // namespace
