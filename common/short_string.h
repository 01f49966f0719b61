// SPDX-License-Identifier: MIT
#pragma once
// A text of at most N bytes with its length byte: the form every text takes
// in memory and in the record files. Only the first `length` bytes count.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <int N>
struct ShortString {
  static_assert(N >= 1 && N <= 255, "a length byte holds at most 255");
  static constexpr int Capacity = N;

  std::uint8_t length = 0;
  char chars[N] = {};

  ShortString() = default;
  ShortString(std::string_view text) { Assign(text); }  // NOLINT: texts convert freely

  // Keeps the first N bytes of a longer text; the bytes past the new length
  // are zeroed so that a record written from it carries no stale bytes.
  void Assign(std::string_view text) {
    length = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), N));
    std::memcpy(chars, text.data(), length);
    std::memset(chars + length, 0, N - length);
  }
  ShortString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  std::string_view View() const { return {chars, length}; }
  std::string Str() const { return std::string(View()); }
  bool Empty() const { return length == 0; }
};
