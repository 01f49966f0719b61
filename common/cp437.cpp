// SPDX-License-Identifier: MIT
#include "cp437.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Glyphs of the bytes 0-31 (0 drawn blank) and 127-255; 32-126 are ASCII.
constexpr std::array<char16_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Indexed by byte - 127, so the 129 entries end at byte 255. The number beside a row is the byte
// of its first glyph: byte 128 is index 1, 0x00C7. An entry added or dropped would shift every
// glyph after it.
constexpr std::array<char16_t, 129> kHigh = {
    0x2302,  // 127
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t byte) {
  if (byte < 32) return kLow[byte];
  if (byte < 127) return byte;
  return kHigh[byte - 127];
}

// The leading byte takes the top bits and each later byte the next six, marked with 0x80. U+2588
// takes the three-byte branch: 0xE2, then 0x96, then 0x88. The replacement is chosen first, so
// U+FFFD itself goes through the same branches.
void AppendUtf8(std::string& out, char32_t code_point) {
  char32_t c = code_point;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  auto put = [&out](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

// Printable ASCII is answered directly and the rest by a table that turns Cp437ToUnicode round.
// U+00E9 is entry 3 of kHigh, so it gives byte 130.
int UnicodeToCp437(char32_t code_point) {
  if (code_point < 32 || code_point == 127) return -1;
  if (code_point < 127) return static_cast<int>(code_point);
  // The bytes outside ASCII by their code points, all of which lie below
  // U+2670: one table, made once, looked up at once. Byte 0 is left out
  // (its blank belongs to byte 32); 0 in the table is no byte.
  constexpr char32_t kEnd = 0x2670;
  // A function-local static is filled on the first call that reaches it and shared by later calls,
  // with its initialization guarded between threads.
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> table(kEnd, 0);
    for (int byte = 255; byte >= 1; --byte) {  // the lowest byte of a glyph wins
      // ASCII needs no entries, since those code points return before the table is consulted.
      if (byte >= 32 && byte < 127) continue;
      char32_t code = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
      if (code < kEnd) table[code] = static_cast<std::uint8_t>(byte);
    }
    return table;
  }();
  // The range test must come first: the table has kEnd entries, and operator[] does not check its
  // index.
  if (code_point >= kEnd || bytes[code_point] == 0) return -1;
  return bytes[code_point];
}

// Byte 130 becomes U+00E9 and is stored as 0xC3 0xA9, so the result can be longer than the
// reserved size, which is only a starting capacity. Bytes below 0x80, control bytes and 127
// included, are copied and not turned into their picture glyphs.
std::string HostFormOfName(std::string_view name) {
  std::string host;
  host.reserve(name.size());
  for (char c : name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      host.push_back(c);
    } else {
      AppendUtf8(host, Cp437ToUnicode(byte));
    }
  }
  return host;
}

char32_t Windows1252ToUnicode(std::uint8_t byte) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
  };
  return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

void AppendCp437AsUtf8(std::string& out, std::string_view bytes) {
  // Each byte's UTF-8 form, made once: its length and up to three bytes.
  struct Encoded {
    std::uint8_t length;
    char bytes[3];
  };
  static const std::array<Encoded, 256> kEncoded = [] {
    std::array<Encoded, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
      std::string utf8;
      AppendUtf8(utf8, Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
      table[static_cast<std::size_t>(byte)].length = static_cast<std::uint8_t>(utf8.size());
      std::copy(utf8.begin(), utf8.end(), table[static_cast<std::size_t>(byte)].bytes);
    }
    return table;
  }();
  // Room for the longest form, written in place, then cut to what it took.
  const std::size_t start = out.size();
  out.resize(start + 3 * bytes.size());
  char* put = out.data() + start;
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 32 && byte < 127) {
      *put++ = c;
      continue;
    }
    // All three bytes, as a fixed copy; `put` moves by those of the form
    // (there is room for three bytes for each one).
    const Encoded& encoded = kEncoded[byte];
    std::memcpy(put, encoded.bytes, sizeof encoded.bytes);
    put += encoded.length;
  }
  out.resize(static_cast<std::size_t>(put - out.data()));
}
