// SPDX-License-Identifier: MIT
#include "terminal.h"

#include "cp437.h"
#include "dos_error.h"
#include "host.h"
#include "text.h"

namespace {

// Turns glyphs and text attributes into the bytes a terminal takes, picks the character set, and
// writes console text as plain lines when no terminal is there. In PlainBackend, Show and
// WriteStandardOutput feed the same output, so line_open_ and stamp_due_ carry the state of the
// current line from one call to the next.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class PlainBackend final : public ConsoleBackend {
 public:
  PlainBackend(std::string program_name, Charset charset, bool dated)
      : program_name_(std::move(program_name)), charset_(charset), dated_(dated) {}

  void Show(Screen&, std::string_view written) override {
    std::string out;
    for (char ch : written) {
      auto byte = static_cast<std::uint8_t>(ch);
      // The stamp waits for the first byte that shows or ends a line, so an empty line is stamped
      // too, while a lone CR, BS or BEL leaves it due.
      if (dated_ && stamp_due_ && byte != '\r' && byte != '\b' && byte != '\a') {
        out += host::LocalTimeStamp() + " ";
        stamp_due_ = false;
      }
      if (byte == '\n') {
        out += '\n';
        stamp_due_ = true;
      } else if (byte == '\r' || byte == '\b' || byte == '\a') {
        // Line ends become plain newlines; the other controls mean nothing here.
      } else if (byte >= 32 && byte < 127) {
        out += ch;
      } else {
        AppendGlyph(out, byte, charset_);
      }
    }
    // Text of nothing but dropped controls leaves line_open_ as it was.
    if (!out.empty()) {
      line_open_ = out.back() != '\n';
      WriteStandardOutputBytes(out);
    }
  }

  std::uint8_t ReadKey() override {
    std::string message = program_name_ + ": no terminal to read a key from; run it in a terminal.\n";
    host::WriteAll(host::StandardError(), message);
    throw ProgramExit{1};
  }

  void Delay(int milliseconds) override { host::SleepMilliseconds(milliseconds); }
  bool TakeBreak() override { return false; }
  bool OwnsStandardOutput() const override { return false; }
  int WriteStandardOutput(std::string_view bytes) override {
    // A prompt left open by Show is ended first, so that these bytes start on a line of their own.
    if (line_open_) {
      WriteStandardOutputBytes("\n");
      line_open_ = false;
      stamp_due_ = true;
    }
    if (!dated_ || bytes.empty()) return WriteStandardOutputBytes(bytes);
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t end = bytes.find('\n', at);
      // Each piece keeps its newline: "a\nb" goes as "a\n", then "b". The second leaves stamp_due_
      // false, so a later call goes on with that line unstamped.
      end = end == std::string_view::npos ? bytes.size() : end + 1;
      if (stamp_due_) out += host::LocalTimeStamp() + " ";
      out.append(bytes.substr(at, end - at));
      stamp_due_ = bytes[end - 1] == '\n';
      at = end;
    }
    return WriteStandardOutputBytes(out);
  }
  void Close() override {}

 private:
  std::string program_name_;
  Charset charset_;
  bool dated_;
  bool line_open_ = false;  // the console's text left its line open
  bool stamp_due_ = true;   // dated: what comes next starts a line
};

}  // namespace

// One cell's glyph as the terminal takes it: UTF-8, or the code page 437
// byte itself. A code page 437 terminal acts on the control bytes, so those
// glyphs (and DEL) show as "?" there; byte 0 is a blank either way.
void AppendGlyph(std::string& out, std::uint8_t byte, Charset charset) {
  if (charset == Charset::Utf8) {
    AppendUtf8(out, Cp437ToUnicode(byte));
  } else if (byte == 0) {
    out += ' ';
  } else if (byte < 32 || byte == 127) {
    out += '?';
  } else {
    out += static_cast<char>(byte);
  }
}

int WriteStandardOutputBytes(std::string_view bytes) {
  return host::WriteAll(host::StandardOutput(), bytes) == 0 ? 0 : dos::DiskWriteError;
}

std::string SmallTerminalWarning(int cols, int rows) {
  return "\nThe terminal is " + std::to_string(cols) + "x" + std::to_string(rows) +
         "; the screen needs 80x25, so part of it did not show.\n";
}

std::string AttributeSgr(std::uint8_t attr) {
  // Bit 7 is dropped, so 0x87 shows as 0x07.
  attr &= 0x7F;
  if (attr == 0x07) return "\x1b[0m";
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  // DOS and SGR number the colours with red and blue swapped, hence the table. 0x1E has foreground
  // 14, giving 90 + 3, and background 1, giving 40 + 4: "0;93;44".
  int fg_code = fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8];
  return "\x1b[0;" + std::to_string(fg_code) + ";" + std::to_string(40 + kAnsiColour[bg]) + "m";
}

std::string AttributeSgrFrom(std::uint8_t shown, std::uint8_t attr) {
  shown &= 0x7F;
  attr &= 0x7F;
  if (shown == attr) return "";
  if (attr == 0x07) return "\x1b[m";
  // The terminal's own colours are not known to be light grey on black:
  // from them both colours are set.
  if (shown == 0x07) return AttributeSgr(attr);
  // The attributes differ in their low seven bits, so at least one code follows; an empty list
  // would reset the colours. From 0x1E to 0x1F only "97" is sent.
  std::string sgr = "\x1b[";
  const int fg = attr & 0x0F;
  if (fg != (shown & 0x0F)) sgr += std::to_string(fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8]);
  const int bg = (attr >> 4) & 0x07;
  if (bg != ((shown >> 4) & 0x07)) {
    // Longer than the two bytes of the opening means a foreground code is already there.
    if (sgr.size() > 2) sgr += ';';
    sgr += std::to_string(40 + kAnsiColour[bg]);
  }
  return sgr + "m";
}

Charset ChooseCharset(const char* setting, const char* term, const char* codeset) {
  // A setting that is null or not recognised falls through to the terminal's name, then to the
  // codeset.
  std::string chosen = UpperCase(setting != nullptr ? setting : "");
  if (chosen == "CP437" || chosen == "IBM437" || chosen == "437") return Charset::Cp437;
  if (chosen == "UTF-8" || chosen == "UTF8") return Charset::Utf8;
  std::string terminal = term != nullptr ? term : "";
  for (const char* bbs : {"syncterm", "ansi-bbs", "pcansi"}) {
    // Matches at the start only, so a name with a suffix counts too.
    if (terminal.rfind(bbs, 0) == 0) return Charset::Cp437;
  }
  std::string code = UpperCase(codeset != nullptr ? codeset : "");
  if (code == "CP437" || code == "IBM437" || code == "IBM-437") return Charset::Cp437;
  return Charset::Utf8;
}

std::unique_ptr<ConsoleBackend> MakePlainBackend(std::string program_name, bool dated) {
  return std::make_unique<PlainBackend>(std::move(program_name), TerminalCharset(), dated);
}
