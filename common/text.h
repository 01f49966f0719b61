// SPDX-License-Identifier: MIT
#pragma once
// Text helpers shared by the three programs: number conversions in both
// directions, byte-wise comparison, joining and cutting, upper-casing.

#include <cstdint>
#include <string>
#include <string_view>

// Longest text that joining may produce.
inline constexpr std::size_t MaxTextLength = 255;

struct NumberConversion {
  std::int32_t value = 0;  // 0 when the conversion failed
  int code = 0;            // 0 on success, else the 1-based position of the fault
};

// Leading blanks, an optional sign, then decimal digits or "$" and
// hexadecimal digits. Anything else fails, a trailing blank included.
NumberConversion TextToNumber(std::string_view text);

// Decimal, "-" for negatives, no fill.
std::string NumberToText(long long value);

// Byte-wise as unsigned values; a text that begins the other is the smaller.
// Negative, zero or positive like strcmp.
int CompareText(std::string_view a, std::string_view b);

// a followed by b, cut at MaxTextLength bytes.
std::string JoinText(std::string_view a, std::string_view b);

// `count` bytes from the 1-based position `start`; a start past the end gives
// an empty text, a count that reaches past the end stops at the end.
std::string CopyText(std::string_view text, int start, int count);

// Changes only a to z.
char UpCase(char c);
std::string UpperCase(std::string_view text);

// The same text but for the letter case of a to z. Only ASCII letters fold:
// DOS names may hold code page bytes above 127, and those must match exactly.
bool SameLettersIgnoringCase(std::string_view a, std::string_view b);
