// SPDX-License-Identifier: MIT
#include "line_input.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Feeds keys from a string and keeps what was written.
class KeyScript : public ConsoleBackend {
 public:
  void Show(Screen&, std::string_view written) override { shown.append(written); }
  std::uint8_t ReadKey() override {
    if (next == keys.size()) throw std::runtime_error("the input asked for more keys than typed");
    return static_cast<std::uint8_t>(keys[next++]);
  }
  void Delay(int) override {}
  bool TakeBreak() override { return false; }
  bool OwnsStandardOutput() const override { return true; }
  int WriteStandardOutput(std::string_view) override { return 0; }
  void Close() override {}

  std::string keys;
  std::size_t next = 0;
  std::string shown;
};

// A console with a "> " prompt at the start of a row, as programs ask.
struct Session {
  explicit Session(int prompt_row = 0) {
    console.MoveCursor(prompt_row, 0);
    console.Write("> ");
    backend.shown.clear();
  }

  std::string Type(std::string keys, int capacity = MaxInputLine) {
    backend.keys = std::move(keys);
    backend.next = 0;
    std::string line = ReadLine(console, capacity);
    EXPECT_EQ(backend.next, backend.keys.size()) << "Enter came before the last key";
    return line;
  }
  const Screen& screen() const { return console.GetScreen(); }

  KeyScript backend;
  Console console{backend};
};

// Distinct characters, so a test sees which ones were kept.
std::string Letters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text.push_back(static_cast<char>('A' + i % 26));
  return text;
}

TEST(ReadLine, EchoesTypedCharactersAndEndsWithALineEnd) {
  Session s;
  EXPECT_EQ(s.Type("Hello, world\r"), "Hello, world");
  EXPECT_EQ(s.screen().RowText(0), "> Hello, world");
  EXPECT_EQ(s.backend.shown, "Hello, world\r\n");
  EXPECT_EQ(s.screen().CursorRow(), 1);
  EXPECT_EQ(s.screen().CursorCol(), 0);
  EXPECT_EQ(s.console.LastLine(), "Hello, world");
}

TEST(ReadLine, TakesEveryByteFrom32Up) {
  Session s;
  const std::string typed = "\x20\x7e\x7f\x80\x82\xb0\xe1\xff";
  EXPECT_EQ(s.Type(typed + "\r"), typed);
  for (std::size_t i = 0; i < typed.size(); ++i) {
    EXPECT_EQ(s.screen().At(0, 2 + static_cast<int>(i)).ch, static_cast<std::uint8_t>(typed[i])) << i;
  }
}

TEST(ReadLine, IgnoresControlKeysWithoutAUse) {
  Session s;
  std::string keys = "a";
  for (char c : {2, 5, 7, 9, 10, 11, 12, 14, 15, 16, 17, 18, 20, 21, 22, 23, 24, 25, 26, 28, 29, 30, 31}) {
    keys.push_back(c);
  }
  EXPECT_EQ(s.Type(keys + "b\r"), "ab");
  EXPECT_EQ(s.backend.shown, "ab\r\n");  // no tab, bell or line feed echoed
}

TEST(ReadLine, IgnoresTwoCodeKeysWholly) {
  Session s;
  // Up, Alt+], Alt+R, Alt+Esc, Alt+N and F1: scan codes that look like
  // Esc, Ctrl-S, Ctrl-A or a digit must not act as those.
  std::string keys = "ab";
  for (char scan : {72, 27, 19, 1, 49, 59}) keys += {'\0', scan};
  EXPECT_EQ(s.Type(keys + "c\r"), "abc");
  EXPECT_EQ(s.screen().RowText(0), "> abc");
}

TEST(ReadLine, KeepsAt126CharactersAndIgnoresMore) {
  Session s;
  std::string line = Letters(MaxInputLine);
  EXPECT_EQ(s.Type(line + "xyz\r"), line);
  EXPECT_EQ(s.screen().RowText(0), "> " + line.substr(0, 78));
  EXPECT_EQ(s.screen().RowText(1), line.substr(78));
  EXPECT_EQ(s.screen().CursorRow(), 2);
  EXPECT_EQ(s.console.LastLine(), line);

  // The limit counts what is on the line, not the keys pressed.
  Session again;
  EXPECT_EQ(again.Type(line + "x\bz\r"), line.substr(0, MaxInputLine - 1) + "z");
}

TEST(ReadLine, GivesTheCallerCapacityCharactersButKeepsTheWholeLine) {
  struct Case {
    int capacity;
    std::string result;
  };
  const Case cases[] = {{0, ""}, {3, "abc"}, {5, "abcde"}, {MaxInputLine, "abcde"}, {255, "abcde"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    Session s;
    EXPECT_EQ(s.Type("abcde\r", c.capacity), c.result);
    EXPECT_EQ(s.screen().RowText(0), "> abcde");  // echo is not cut
    // A key past the capacity rings the bell: its character will not count.
    EXPECT_EQ(s.screen().BellCount(), static_cast<std::uint64_t>(std::max(0, 5 - c.capacity)));
    EXPECT_EQ(s.console.LastLine(), "abcde");
    EXPECT_EQ(s.Type("\x06\r", c.capacity), c.result);  // recall has it all
  }
}

TEST(ReadLine, EraseKeys) {
  struct Case {
    const char* name;
    std::string keys;
    std::string line;
  };
  // Each ends by typing "!", which lands where the cursor was left.
  const Case cases[] = {
      {"Backspace erases one", "abc\b!", "ab!"},
      {"Ctrl-S erases one", "abc\x13!", "ab!"},
      {"two erased leave blanks behind", "abc\b\b!", "a!"},
      {"Esc erases all", "abc\x1b!", "!"},
      {"Ctrl-A erases all", "abc\x01!", "!"},
      {"nothing to erase keeps the prompt", "\b\x13\x1b\x01!", "!"},
      {"erasing past the start stops there", "ab\b\b\b\b!", "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    EXPECT_EQ(s.Type(c.keys + "\r"), c.line);
    EXPECT_EQ(s.screen().RowText(0), "> " + c.line);
  }
}

// Where a line typed at a prompt on `prompt_row` ends up once Enter is read:
// rows scroll up when the line wraps on the bottom row, and when the final
// CR LF leaves it.
struct WrapCase {
  int prompt_row;
  int line_row;
};

TEST(ReadLine, ErasesOneCharacterBackAcrossTheWrap) {
  // The 79 characters wrap one onto the next row; what is left after the
  // erasing fills the prompt's row exactly, so Enter leaves an empty row.
  const WrapCase cases[] = {{0, 0}, {12, 12}, {23, 22}, {24, 22}};
  for (const WrapCase& w : cases) {
    for (char erase : {'\b', '\x13'}) {
      SCOPED_TRACE(testing::Message() << "prompt row " << w.prompt_row << ", key " << int{erase});
      Session s(w.prompt_row);
      std::string keys = std::string(79, 'x') + erase + erase + "!\r";
      EXPECT_EQ(s.Type(keys), std::string(77, 'x') + "!");
      EXPECT_EQ(s.screen().RowText(w.line_row), "> " + std::string(77, 'x') + "!");
      EXPECT_EQ(s.screen().RowText(w.line_row + 1), "");
      EXPECT_EQ(s.screen().CursorRow(), w.line_row + 2);
      EXPECT_EQ(s.screen().CursorCol(), 0);
    }
  }
}

TEST(ReadLine, ErasesTheWholeLineAcrossTheWrap) {
  const WrapCase cases[] = {{0, 0}, {12, 12}, {23, 23}, {24, 23}};
  for (const WrapCase& w : cases) {
    for (char erase : {'\x1b', '\x01'}) {
      SCOPED_TRACE(testing::Message() << "prompt row " << w.prompt_row << ", key " << int{erase});
      Session s(w.prompt_row);
      EXPECT_EQ(s.Type(Letters(100) + erase + "ok\r"), "ok");
      EXPECT_EQ(s.screen().RowText(w.line_row), "> ok");
      EXPECT_EQ(s.screen().RowText(w.line_row + 1), "");  // the wrapped part is blanked
      EXPECT_EQ(s.screen().CursorRow(), w.line_row + 1);
    }
  }
}

TEST(ReadLine, RecallsTheLastLine) {
  struct Case {
    const char* name;
    std::string last;
    std::string keys;
    std::string line;
  };
  const Case cases[] = {
      {"Ctrl-D recalls one", "hello world", "\x04\x04", "he"},
      {"Ctrl-D takes the character at the typed length", "hello world", "ab\x04", "abl"},
      {"Ctrl-F recalls the rest", "hello world", "\x06", "hello world"},
      {"Ctrl-F after typed characters", "xy", "a\x06", "ay"},
      {"Ctrl-F from inside the line", "hello world", "hel\x06", "hello world"},
      {"Ctrl-D then Ctrl-F", "hello world", "\x04\x04\x04\x06", "hello world"},
      {"nothing past the last line", "hello", "hello!\x04\x06", "hello!"},
      {"no last line", "", "\x04\x06", ""},
      {"recall after erasing", "abc", "abcd\b\b\x04", "abc"},
      {"recall after erasing all", "hello", "\x06\x1b\x04", "h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.console.LastLine() = c.last;
    EXPECT_EQ(s.Type(c.keys + "\r"), c.line);
    EXPECT_EQ(s.screen().RowText(0), c.line.empty() ? ">" : "> " + c.line);  // recalled ones are echoed
    EXPECT_EQ(s.console.LastLine(), c.line);
  }
}

TEST(ReadLine, RecallStopsAt126Characters) {
  Session s;
  s.console.LastLine() = Letters(200);
  EXPECT_EQ(s.Type("\x06\x04\r"), Letters(MaxInputLine));
  EXPECT_EQ(s.screen().RowText(1), Letters(MaxInputLine).substr(78));
}

TEST(ReadLine, AnEmptyLineReplacesTheLastLine) {
  Session s;
  s.console.LastLine() = "old";
  EXPECT_EQ(s.Type("\r"), "");
  EXPECT_EQ(s.console.LastLine(), "");
  EXPECT_EQ(s.screen().CursorRow(), 1);
  EXPECT_EQ(s.screen().CursorCol(), 0);
}

}  // namespace
