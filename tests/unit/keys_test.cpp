// SPDX-License-Identifier: MIT
#include "keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cp437.h"
#include "terminal.h"

namespace {

// "<T>" in an input marks a pause long enough for the escape timeout.
constexpr char Pause[] = "<T>";

// Feeds the input byte by byte and collects the keys as soon as they are ready. Keys with two
// codes simply add both to the list, so cursor up appears as 0, 72.
std::vector<int> Decode(KeyDecoder& decoder, const std::string& input) {
  std::vector<int> keys;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input.compare(i, 3, Pause) == 0) {
      // Fails a case whose pause comes where nothing is pending, since it would test nothing.
      EXPECT_TRUE(decoder.Incomplete()) << "a pause only matters inside a sequence";
      decoder.Timeout();
      // With the loop's own step this passes the three characters of the mark.
      i += 2;
    } else {
      // char may be signed, and bytes from 0x80 up must arrive as 128 to 255.
      decoder.Feed(static_cast<std::uint8_t>(input[i]));
    }
    while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  }
  return keys;
}

struct Case {
  const char* name;
  std::string input;
  std::vector<int> keys;
  bool incomplete = false;  // still waiting for more bytes at the end
};

// Each case has its own decoder, so a sequence left open in one cannot reach into the next.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, c.input), c.keys);
    EXPECT_EQ(decoder.Incomplete(), c.incomplete);
  }
}

TEST(KeyDecoder, PlainBytes) {
  // The explicit length 3 keeps the NUL inside the string, which would otherwise end at "a".
  RunCases({
      {"printable ASCII as is", "aZ 0~", {'a', 'Z', ' ', '0', '~'}},
      {"Enter is CR", "\r", {13}},
      {"DEL and BS are both Backspace", "\x7f\b", {8, 8}},
      {"control keys as themselves", "\x01\x13\t\x03\n\x04\x1a", {1, 19, 9, 3, 10, 4, 26}},
      {"a NUL would pose as a two-code key: dropped", std::string("a\0b", 3), {'a', 'b'}},
  });
}

TEST(KeyDecoder, EscapeAndAlt) {
  // ESC may be a key or the start of a sequence, so it is held until the next byte or the pause
  // decides. A letter makes it Alt, while a digit, Enter or Backspace lets it out as 27 before the
  // key itself. For Alt+N the scan code is 49, which is also the character '1', so only the 0
  // before it tells the two apart.
  RunCases({
      {"lone ESC waits", "\x1b", {}, true},
      {"lone ESC at the timeout", "\x1b<T>", {27}},
      {"ESC ESC", "\x1b\x1b<T>", {27, 27}},
      {"second ESC stays pending", "\x1b\x1b", {27}, true},
      {"ESC then a digit", "\x1b" "1", {27, '1'}},
      {"ESC then Enter", "\x1b\r", {27, 13}},
      {"ESC then Backspace", "\x1b\x7f", {27, 8}},
      {"ESC then a sequence", "\x1b\x1b[A", {27, 0, 72}},
      {"Alt+N is 0 then the character 1", "\x1bn", {0, '1'}},
      {"Alt either case", "\x1bq\x1bQ", {0, 16, 0, 16}},
      {"ESC O at the timeout is Alt+O", "\x1bO<T>", {0, 24}},
      {"ESC o is Alt+O at once", "\x1bo", {0, 24}},
      {"ESC O then Enter is Alt+O and Enter", "\x1bO\r", {0, 24, 13}},
      {"keys before a pending ESC are ready", "ab\x1b", {'a', 'b'}, true},
      {"ESC then a typed UTF-8 character", "\x1b\xc3\xa9", {27, 0x82}},
  });
}

TEST(KeyDecoder, AltLettersFollowTheKeyboardRows) {
  // Scan codes run along the rows of the PC keyboard.
  struct Row {
    const char* letters;
    // The scan code of the first letter; the others count up from it, so w is 16 + 1 = 17.
    int first_scan;
  };
  for (Row row : {Row{"qwertyuiop", 16}, Row{"asdfghjkl", 30}, Row{"zxcvbnm", 44}}) {
    for (int i = 0; row.letters[i] != '\0'; ++i) {
      char letter = row.letters[i];
      SCOPED_TRACE(letter);
      KeyDecoder decoder;
      std::vector<int> expected = {0, row.first_scan + i};
      EXPECT_EQ(Decode(decoder, std::string("\x1b") + letter), expected);
      // ESC O begins an SS3 sequence, so Alt+Shift+O shows only at the pause.
      std::string upper = std::string("\x1b") + static_cast<char>(letter - 'a' + 'A');
      if (letter == 'o') upper += Pause;
      // The same decoder is used again, so this also shows that the first Alt key left nothing
      // pending.
      EXPECT_EQ(Decode(decoder, upper), expected);
    }
  }
}

TEST(KeyDecoder, CursorAndFunctionKeys) {
  // Terminals differ in what they send for one key, and all the forms must meet in one code: Home
  // comes as [H, OH, [1~ or [7~ and is always 0, 71. A modifier such as ;5 is read and then
  // ignored.
  RunCases({
      {"CSI cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F",
       {0, 72, 0, 80, 0, 77, 0, 75, 0, 71, 0, 79}},
      {"SS3 cursor keys", "\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF",
       {0, 72, 0, 80, 0, 77, 0, 75, 0, 71, 0, 79}},
      {"SS3 F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
      {"editing keys CSI 1-8 ~",
       "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
       {0, 71, 0, 82, 0, 83, 0, 79, 0, 73, 0, 81, 0, 71, 0, 79}},
      {"F1-F5 CSI 11-15 ~", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
      {"F6-F10 CSI 17-21 ~", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
      {"F11 and F12", "\x1b[23~\x1b[24~", {0, 133, 0, 134}},
      {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
      {"modifiers give the base key", "\x1b[1;5A\x1b[15;2~\x1b[3;3~\x1b[1;2P\x1bO5C",
       {0, 72, 0, 63, 0, 83, 0, 59, 0, 77}},
      {"a sequence is one key however it arrives", "x\x1b[2", {'x'}, true},
  });
}

TEST(KeyDecoder, SequencesNoKeySendsAreDropped) {
  // The ordinary letter after a dropped sequence shows where it ended and that decoding goes on. A
  // control byte inside a sequence drops the sequence but is itself kept, and an ESC begins a new
  // one. Unlike ESC O alone, an unfinished CSI gives no key at the pause.
  RunCases({
      {"unknown CSI ~ numbers", "\x1b[9~\x1b[16~\x1b[22~\x1b[99~\x1b[~x", {'x'}},
      {"unknown CSI finals", "\x1b[Z\x1b[?1;2c\x1b[200~x", {'x'}},
      {"CSI with an intermediate", "\x1b[2$~\x1b[1 Ax", {'x'}},
      {"unknown SS3", "\x1bOZ\x1bOjx", {'x'}},
      {"Linux console past F5", "\x1b[[Fx", {'x'}},
      {"huge number", "\x1b[99999999999999999999~x", {'x'}},
      {"incomplete CSI at the timeout", "\x1b[<T>a\x1b[1;5<T>b\x1b[[<T>c", {'a', 'b', 'c'}},
      {"incomplete SS3 with a modifier at the timeout", "\x1bO5<T>a", {'a'}},
      {"CSI broken by a control byte, which counts", "\x1b[1\r\x1b[[\t", {13, 9}},
      {"CSI broken by ESC starts anew", "\x1b[1\x1b[B", {0, 80}},
  });
}

TEST(KeyDecoder, Utf8Characters) {
  // A byte that cannot continue a character ends the unfinished one and is then read in its own
  // right, so the "a" after half a character is never lost. Literals are split before an "a"
  // because it would otherwise count as a digit of the hexadecimal escape.
  RunCases({
      {"e acute", "\xc3\xa9", {0x82}},
      {"light shade", "\xe2\x96\x91", {0xB0}},
      {"sharp s", "\xc3\x9f", {0xE1}},
      {"smiley: the glyph of a control byte is dropped", "\xe2\x98\xba", {}},
      {"a note would be Enter: dropped", "\xe2\x99\xaa" "a", {'a'}},
      {"a heart would be Ctrl-Break: dropped", "\xe2\x99\xa5", {}},
      {"the house glyph would be DEL: dropped", "\xe2\x8c\x82", {}},
      {"no-break space", "\xc2\xa0", {0xFF}},
      {"euro sign has no byte", "\xe2\x82\xac" "a", {'a'}},
      {"emoji has no byte", "\xf0\x9f\x98\x80" "a", {'a'}},
      {"half a character waits", "\xe2\x96", {}, true},
      {"cut short at the timeout", "\xc3<T>a", {'a'}},
      {"cut short by ASCII", "\xe2\x96" "a", {'a'}},
      {"cut short by ESC", "\xc3\x1b[A", {0, 72}},
      {"cut short by a new character", "\xe2\x96\xc3\xa9", {0x82}},
      {"lone continuation bytes", "\x80\xbf" "a", {'a'}},
      {"Latin-1 byte then ASCII", "\xe9" "a", {'a'}},
      {"bytes that never begin a character", "\xc0\xc1\xf5\xff" "a", {'a'}},
      {"overlong forms", "\xc0\x80\xe0\x80\xa0\xf0\x80\x80\xa0" "a", {'a'}},
      {"surrogate", "\xed\xa0\x80" "a", {'a'}},
      {"past U+10FFFF", "\xf4\x90\x80\x80" "a", {'a'}},
  });
}

// A letter that code page 437 has no byte for is no key, but is told, so
// that the terminal can sound the bell; the glyph of a control byte and
// bytes that are no character are dropped without a word.
TEST(KeyDecoder, ALetterWithNoByteIsToldForABell) {
  struct Refused {
    const char* name;
    std::string input;
    // How many characters were refused, each told once.
    int told;
  };
  // Code page 437 has the c with cedilla but no a with tilde, so the first input gives one
  // refusal.
  const Refused cases[] = {
      {"a with tilde, c with cedilla kept", "Can\xc3\xa7\xc3\xa3o", 1},
      {"euro sign and an emoji", "\xe2\x82\xac\xf0\x9f\x98\x80", 2},
      {"the glyph of a control byte", "\xe2\x98\xba", 0},
      {"not UTF-8", "\xe9\xc0\x80", 0},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    // The keys do not matter here; the refusals wait in the decoder until they are taken.
    Decode(decoder, c.input);
    int told = 0;
    while (decoder.TakeRefused()) ++told;
    EXPECT_EQ(told, c.told);
  }
}

// Typed as a character, every glyph above 127 gives its byte; the glyphs of
// the control bytes (1 to 31 and 127) give nothing, so that no pasted text
// can act as Enter, Esc or Ctrl-Break.
TEST(KeyDecoder, EveryGlyphTypedGivesItsByteButNoControlKey) {
  for (int byte = 1; byte < 256; ++byte) {
    // 127 is not skipped: its glyph is tested with those of the control bytes.
    if (byte >= 32 && byte < 127) continue;  // typed as the ASCII byte itself
    SCOPED_TRACE(byte);
    std::string utf8;
    // Goes from the byte to its glyph and on to UTF-8, which the decoder must turn back into the
    // same byte.
    AppendUtf8(utf8, Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
    KeyDecoder decoder;
    std::vector<int> expected;
    if (byte > 127) expected.push_back(byte);
    EXPECT_EQ(Decode(decoder, utf8), expected);
    // A glyph that gives no key must still be used up whole, or it would swallow part of the next
    // one.
    EXPECT_FALSE(decoder.Incomplete());
  }
}

}  // namespace

TEST(KeyDecoder, ACodePage437TerminalSendsTheBytesThemselves) {
  KeyDecoder decoder;
  // Set before any input. Otherwise 0xE1 would be taken for the start of a three-byte UTF-8
  // character and 0x82 for a stray continuation byte.
  decoder.SetCp437(true);
  // Escape sequences work as before: the last three bytes are still cursor up.
  EXPECT_EQ(Decode(decoder, "Ol\x82\xe1\xff\r\x1b[A"), (std::vector<int>{'O', 'l', 0x82, 0xE1, 0xFF, 13, 0, 72}));
}

TEST(TerminalCharset, SettingThenBbsTerminalThenLocale) {
  struct Case {
    const char* setting;
    const char* term;
    const char* codeset;
    Charset expected;
  };
  // A setting wins over everything, even a BBS terminal with a CP437 locale. An empty setting
  // counts as none. Next the terminal's name decides, and only then the locale, where anything
  // here but IBM437 gives UTF-8.
  const Case cases[] = {
      {nullptr, "xterm-256color", "UTF-8", Charset::Utf8},
      {nullptr, "xterm", "ANSI_X3.4-1968", Charset::Utf8},  // the C locale: as ever
      {nullptr, "xterm", "IBM437", Charset::Cp437},
      {nullptr, "syncterm", "UTF-8", Charset::Cp437},
      {nullptr, "ansi-bbs", "UTF-8", Charset::Cp437},
      {nullptr, "pcansi-25", "UTF-8", Charset::Cp437},
      {"cp437", "xterm", "UTF-8", Charset::Cp437},
      {"utf-8", "syncterm", "CP437", Charset::Utf8},
      {"", "syncterm", "UTF-8", Charset::Cp437},
  };
  for (const Case& c : cases) {
    // The message shows "-" for a missing setting, because a null pointer must not be streamed as
    // text.
    EXPECT_EQ(ChooseCharset(c.setting, c.term, c.codeset), c.expected)
        << (c.setting ? c.setting : "-") << " " << c.term << " " << c.codeset;
  }
}
