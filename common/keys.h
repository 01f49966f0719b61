// SPDX-License-Identifier: MIT
#pragma once
// Turns the bytes a terminal sends for key presses into the key codes a PC
// keyboard gives a DOS program: characters as themselves (code page 437),
// and function, cursor and Alt keys as 0 followed by the scan code.

#include <cstdint>
#include <deque>
#include <string>

class KeyDecoder {
 public:
  // How long an escape sequence may pause before the bytes so far count as
  // keys of their own (a lone ESC is the Esc key).
  static constexpr int EscapeTimeoutMs = 100;

  // A terminal that speaks code page 437 sends its characters as the bytes
  // themselves, not as UTF-8.
  void SetCp437(bool cp437) { cp437_ = cp437; }

  void Feed(std::uint8_t byte);  // one byte from the terminal
  void Timeout();                // no byte came within EscapeTimeoutMs while Incomplete()
  bool Incomplete() const { return state_ != State::Ground; }
  bool HasKey() const { return !keys_.empty(); }
  std::uint8_t TakeKey();        // the next key code; needs HasKey()
  // A character was typed that code page 437 has no byte for (and so gives
  // no key): true once for each such character, for a bell.
  bool TakeRefused() {
    if (refused_ == 0) return false;
    --refused_;
    return true;
  }

 private:
  enum class State { Ground, Escape, Csi, LinuxFunction, Ss3, Utf8 };

  void Start(std::uint8_t byte);
  void BeginUtf8(char32_t lead_bits, int length);
  void FinishCsi(std::uint8_t final_byte);
  void FinishSs3(std::uint8_t final_byte);
  void FinishUtf8();
  void PushScan(std::uint8_t scan);

  State state_ = State::Ground;
  bool cp437_ = false;
  std::string params_;      // parameter and intermediate bytes of CSI or SS3
  char32_t code_point_ = 0; // UTF-8 bits gathered so far
  int utf8_length_ = 0;     // bytes of the whole UTF-8 character
  int utf8_missing_ = 0;    // continuation bytes still to come
  std::deque<std::uint8_t> keys_;
  int refused_ = 0;
};
