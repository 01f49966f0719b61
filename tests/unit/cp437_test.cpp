// SPDX-License-Identifier: MIT
#include "cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Reads one UTF-8 character from the start of `text`, written here apart
// from the encoder so the round trip checks the encoder against the format.
char32_t DecodeUtf8(const std::string& text, std::size_t& length) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(text.at(i)); };
  unsigned char lead = b(0);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    EXPECT_EQ(b(i) & 0xC0, 0x80) << "continuation byte " << i;
    c = (c << 6) | (b(i) & 0x3F);
  }
  return c;
}

TEST(Cp437, EveryByteSurvivesTheTripThroughUtf8) {
  std::set<char32_t> glyphs;
  for (int byte = 1; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    std::string utf8;
    AppendUtf8(utf8, glyph);
    std::size_t length = 0;
    EXPECT_EQ(DecodeUtf8(utf8, length), glyph);
    EXPECT_EQ(length, utf8.size());
    EXPECT_EQ(UnicodeToCp437(glyph), byte);
    // Only ASCII stays one byte; every picture glyph needs more.
    EXPECT_EQ(utf8.size() == 1, byte >= 32 && byte < 127);
    glyphs.insert(glyph);
  }
  EXPECT_EQ(glyphs.size(), 255u);  // no two bytes share a glyph
}

TEST(Cp437, ByteZeroShowsBlankButTheBlankIsByte32) {
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(UnicodeToCp437(U' '), 32);
}

TEST(Cp437, KnownGlyphsBothWays) {
  struct Case {
    int byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x01, U'\u263A'},  // smiley
      {0x03, U'\u2665'},  // heart
      {0x07, U'\u2022'},  // bullet
      {0x1F, U'\u25BC'},  // down triangle
      {'A', U'A'},
      {'~', U'~'},
      {0x7F, U'\u2302'},  // house
      {0x80, U'\u00C7'},  // C cedilla
      {0x82, U'\u00E9'},  // e acute
      {0x9E, U'\u20A7'},  // peseta
      {0xB0, U'\u2591'},  // light shade
      {0xC9, U'\u2554'},  // double box corner
      {0xDB, U'\u2588'},  // full block
      {0xE1, U'\u00DF'},  // sharp s
      {0xE3, U'\u03C0'},  // pi
      {0xFA, U'\u00B7'},  // middle dot, not the bullet of 0xF9
      {0xF9, U'\u2219'},
      {0xFE, U'\u25A0'},  // black square
      {0xFF, U'\u00A0'},  // no-break space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(c.byte)), c.glyph);
    EXPECT_EQ(UnicodeToCp437(c.glyph), c.byte);
  }
}

TEST(Cp437, CodePointsWithoutAByteGiveMinusOne) {
  const char32_t none[] = {
      U'\u20AC',      // euro sign
      U'\u00E3',      // a tilde
      U'\uFFFD',
      U'\U0001F600',  // emoji
      0x110000,       // past Unicode
  };
  for (char32_t c : none) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_EQ(UnicodeToCp437(c), -1);
  }
  // Controls never arrive as characters, so they are no glyph's code point.
  for (char32_t c = 0; c < 32; ++c) EXPECT_EQ(UnicodeToCp437(c), -1) << static_cast<unsigned>(c);
  EXPECT_EQ(UnicodeToCp437(127), -1);
}

TEST(Utf8, EncodesAtTheLengthBoundaries) {
  struct Case {
    char32_t code_point;
    std::string bytes;
  };
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      // What UTF-8 cannot carry becomes the replacement character.
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    std::string out = "x";  // appends, keeps what is there
    AppendUtf8(out, c.code_point);
    EXPECT_EQ(out, "x" + c.bytes);
  }
}

}  // namespace

TEST(Cp437, NamesTakeTheHostsFormOfTheLettersShown) {
  EXPECT_EQ(HostFormOfName("C:\\BBS\\MELO.BAT"), "C:\\BBS\\MELO.BAT");
  EXPECT_EQ(HostFormOfName("M\x82lo \x9A\xE1\x80"), "M\u00e9lo \u00dc\u00df\u00c7");
  EXPECT_EQ(HostFormOfName("\xB3\xFF"), "\u2502\u00a0");  // a line glyph, the last byte
}
