// SPDX-License-Identifier: MIT
#include "text.h"

#include <algorithm>

namespace {

// Converts, compares, joins and cuts texts byte by byte, with no regard to the locale.
// TextToNumber moves one index from left to right and, at a fault, passes it to Fail, which makes
// it a 1-based position; HexDigit reports a non-digit as -1. The case helpers all go through
// UpCase, so they fold the same letters.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

NumberConversion Fail(std::size_t index) { return {0, static_cast<int>(index) + 1}; }

}  // namespace

NumberConversion TextToNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i < text.size() && text[i] == '$') {
    ++i;
    // A lone "$" fails just past its end, with code 2.
    if (i == text.size()) return Fail(i);
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
      int digit = HexDigit(text[i]);
      if (digit < 0) return Fail(i);
      value = value * 16 + static_cast<unsigned>(digit);
      // Checking after each digit keeps the 64-bit value from overflowing, however long the text.
      // "$100000000" fails at its ninth digit, code 10.
      if (value > 0xFFFFFFFFull) return Fail(i);
    }
    // Hexadecimal fills all 32 bits: $FFFFFFFF is -1.
    auto bits = static_cast<std::uint32_t>(value);
    // Unsigned negation wraps instead of overflowing: "-$1" becomes $FFFFFFFF, which is returned
    // as -1.
    if (negative) bits = 0u - bits;
    return {static_cast<std::int32_t>(bits), 0};
  }
  if (i == text.size()) return Fail(i);
  std::int64_t value = 0;
  // The magnitude is gathered as a positive number, so the negative limit is one higher:
  // "-2147483648" converts, while "2147483648" fails with code 10.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return Fail(i);
    value = value * 10 + (c - '0');
    if (value > limit) return Fail(i);
  }
  return {static_cast<std::int32_t>(negative ? -value : value), 0};
}

std::string NumberToText(long long value) { return std::to_string(value); }

int CompareText(std::string_view a, std::string_view b) {
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Plain char may be signed; without the cast, bytes above 127 could sort before the letters.
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string JoinText(std::string_view a, std::string_view b) {
  std::string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a);
  joined.append(b);
  if (joined.size() > MaxTextLength) joined.resize(MaxTextLength);
  return joined;
}

std::string CopyText(std::string_view text, int start, int count) {
  // A start below 1 moves to 1 without shortening the count: "abc" from -1 for 2 gives "ab".
  if (start < 1) start = 1;
  if (count <= 0 || static_cast<std::size_t>(start) > text.size()) return {};
  return std::string(text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count)));
}

char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpCase(c);
  return result;
}

bool SameLettersIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpCase(a[i]) != UpCase(b[i])) return false;
  }
  return true;
}

