// SPDX-License-Identifier: MIT
#include "keys.h"

#include <algorithm>

#include "cp437.h"

namespace {

constexpr std::uint8_t Esc = 0x1B;

// PC scan codes of the two-code keys.
constexpr std::uint8_t ScanF1 = 59;  // F1-F10 are 59-68
constexpr std::uint8_t ScanF11 = 133;
constexpr std::uint8_t ScanF12 = 134;
constexpr std::uint8_t ScanHome = 71;
constexpr std::uint8_t ScanUp = 72;
constexpr std::uint8_t ScanPgUp = 73;
constexpr std::uint8_t ScanLeft = 75;
constexpr std::uint8_t ScanRight = 77;
constexpr std::uint8_t ScanEnd = 79;
constexpr std::uint8_t ScanDown = 80;
constexpr std::uint8_t ScanPgDn = 81;
constexpr std::uint8_t ScanIns = 82;
constexpr std::uint8_t ScanDel = 83;

// Alt+letter gives the scan code of the letter's key, a to z.
constexpr std::uint8_t kLetterScan[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

bool IsLetter(std::uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }
bool IsFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool IsParameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool IsIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }

// The cursor keys xterm sends as CSI x or SS3 x; 0 when x is not one.
std::uint8_t CursorScan(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return ScanUp;
    case 'B': return ScanDown;
    case 'C': return ScanRight;
    case 'D': return ScanLeft;
    case 'H': return ScanHome;
    case 'F': return ScanEnd;
    default: return 0;
  }
}

// F1-F4 as SS3 P-S (and, with a modifier, CSI 1;m P-S); 0 otherwise.
std::uint8_t PfScan(std::uint8_t final_byte) {
  if (final_byte >= 'P' && final_byte <= 'S') return ScanF1 + (final_byte - 'P');
  return 0;
}

// The keys sent as CSI n ~; 0 for an n no key sends.
std::uint8_t TildeScan(int n) {
  switch (n) {
    case 1: case 7: return ScanHome;
    case 2: return ScanIns;
    case 3: return ScanDel;
    case 4: case 8: return ScanEnd;
    case 5: return ScanPgUp;
    case 6: return ScanPgDn;
    case 23: return ScanF11;
    case 24: return ScanF12;
    default: break;
  }
  if (n >= 11 && n <= 15) return ScanF1 + (n - 11);       // F1-F5
  if (n >= 17 && n <= 21) return ScanF1 + 5 + (n - 17);   // F6-F10
  return 0;
}

}  // namespace

std::uint8_t KeyDecoder::TakeKey() {
  std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::PushScan(std::uint8_t scan) {
  keys_.push_back(0);
  keys_.push_back(scan);
}

void KeyDecoder::BeginUtf8(char32_t lead_bits, int length) {
  state_ = State::Utf8;
  code_point_ = lead_bits;
  utf8_length_ = length;
  utf8_missing_ = length - 1;
}

// A byte with nothing pending.
void KeyDecoder::Start(std::uint8_t byte) {
  state_ = State::Ground;
  params_.clear();
  if (byte == Esc) {
    state_ = State::Escape;
  } else if (byte == 0x7F || byte == 0x08) {
    keys_.push_back(8);  // terminals differ in which one Backspace sends
  } else if (byte == 0) {
    // Ctrl-Space: a lone 0 would make the program take the next key for a
    // scan code, so it is dropped.
  } else if (byte < 0x80 || cp437_) {
    keys_.push_back(byte);
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    BeginUtf8(byte & 0x1F, 2);
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    BeginUtf8(byte & 0x0F, 3);
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    BeginUtf8(byte & 0x07, 4);
  }
  // Any other byte of 0x80 and above cannot begin a UTF-8 character: dropped.
}

void KeyDecoder::Feed(std::uint8_t byte) {
  switch (state_) {
    case State::Ground:
      Start(byte);
      return;

    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
      } else if (byte == 'O') {
        state_ = State::Ss3;
      } else if (IsLetter(byte)) {
        state_ = State::Ground;
        PushScan(kLetterScan[(byte | 0x20) - 'a']);
      } else {
        // Esc, then a key of its own.
        keys_.push_back(Esc);
        Start(byte);
      }
      return;

    case State::Csi:
      if (byte == '[' && params_.empty()) {
        state_ = State::LinuxFunction;  // the Linux console's F1-F5: CSI [ A-E
      } else if (IsParameter(byte) || IsIntermediate(byte)) {
        params_.push_back(static_cast<char>(byte));
      } else if (IsFinal(byte)) {
        state_ = State::Ground;
        FinishCsi(byte);
      } else {
        Start(byte);  // not a sequence after all: drop it, the byte is a key
      }
      return;

    case State::LinuxFunction:
      if (byte >= 'A' && byte <= 'E') {
        state_ = State::Ground;
        PushScan(ScanF1 + (byte - 'A'));
      } else if (IsFinal(byte)) {
        state_ = State::Ground;
      } else {
        Start(byte);
      }
      return;

    case State::Ss3:
      if (IsParameter(byte)) {
        params_.push_back(static_cast<char>(byte));  // a modifier some terminals add
      } else if (IsFinal(byte)) {
        state_ = State::Ground;
        FinishSs3(byte);
      } else {
        // No sequence goes on with this byte: ESC O was Alt+O, and the byte
        // is a key of its own.
        if (params_.empty()) PushScan(kLetterScan['o' - 'a']);
        Start(byte);
      }
      return;

    case State::Utf8:
      if ((byte & 0xC0) != 0x80) {
        Start(byte);  // cut short: the character is dropped
        return;
      }
      code_point_ = (code_point_ << 6) | (byte & 0x3F);
      if (--utf8_missing_ == 0) {
        state_ = State::Ground;
        FinishUtf8();
      }
      return;
  }
}

void KeyDecoder::Timeout() {
  switch (state_) {
    case State::Escape:
      keys_.push_back(Esc);
      break;
    case State::Ss3:
      if (params_.empty()) PushScan(kLetterScan['o' - 'a']);
      break;
    default:
      break;  // an unfinished sequence or character is dropped
  }
  state_ = State::Ground;
  params_.clear();
}

void KeyDecoder::FinishCsi(std::uint8_t final_byte) {
  for (char c : params_) {
    if (IsIntermediate(static_cast<std::uint8_t>(c))) return;  // no key sends these
  }
  // Only the first parameter names the key; a second one is a modifier.
  int first = 0;
  for (char c : params_) {
    if (c < '0' || c > '9') break;
    first = std::min(first * 10 + (c - '0'), 1000);  // past every key number
  }
  std::uint8_t scan = final_byte == '~' ? TildeScan(first) : CursorScan(final_byte);
  if (scan == 0 && !params_.empty()) scan = PfScan(final_byte);
  if (scan != 0) PushScan(scan);
}

void KeyDecoder::FinishSs3(std::uint8_t final_byte) {
  std::uint8_t scan = CursorScan(final_byte);
  if (scan == 0) scan = PfScan(final_byte);
  if (scan != 0) PushScan(scan);
}

void KeyDecoder::FinishUtf8() {
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  char32_t c = code_point_;
  // Overlong forms, surrogates and code points past Unicode are not characters.
  if (c < kSmallest[utf8_length_] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return;
  // A typed glyph of a control byte (a pasted "♪" is byte 13) would act as
  // that control key, as Enter, Esc or Ctrl-Break: it is dropped instead.
  int byte = UnicodeToCp437(c);
  if (byte >= 32 && byte != 127) {
    keys_.push_back(static_cast<std::uint8_t>(byte));
  } else if (byte < 0 && c >= 0xA0) {
    ++refused_;  // a letter the screen cannot hold: it goes, with a sound
  }
}
