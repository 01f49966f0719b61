// SPDX-License-Identifier: MIT
#pragma once
// A console backend for tests: keys come from a script, pauses are recorded
// and not slept, and everything written is kept in order.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"

// Thrown when a flow asks for more keys than the script holds, so a test
// that goes wrong ends instead of waiting.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script ran out") {}
};

class ScriptedBackend : public ConsoleBackend {
 public:
  explicit ScriptedBackend(std::string keys = {}) : keys_(std::move(keys)) {}

  void AddKeys(std::string_view keys) { keys_.append(keys); }
  std::size_t KeysLeft() const { return keys_.size() - next_; }

  void Show(Screen&, std::string_view written) override { transcript.append(written); }
  std::uint8_t ReadKey() override {
    if (next_ == keys_.size()) throw ScriptExhausted();
    return static_cast<std::uint8_t>(keys_[next_++]);
  }
  void Delay(int milliseconds) override { delays.push_back(milliseconds); }
  bool TakeBreak() override {
    bool pending = break_pending;
    break_pending = false;
    return pending;
  }
  bool OwnsStandardOutput() const override { return owns_standard_output; }
  int WriteStandardOutput(std::string_view bytes) override {
    standard_output.append(bytes);
    return 0;
  }
  void Close() override { ++closes; }
  std::uint8_t StartAttribute() const override { return start_attribute; }

  std::string transcript;        // every byte written to the console
  std::string standard_output;   // every byte sent to the standard output
  std::vector<int> delays;       // every pause, in milliseconds
  bool owns_standard_output = false;
  bool break_pending = false;    // Ctrl-Break pressed outside a key read
  std::uint8_t start_attribute = 0x07;  // of the cell under the cursor at the start
  int closes = 0;

 private:
  std::string keys_;
  std::size_t next_ = 0;
};

// A console on a scripted backend, ready for a flow under test.
struct ScriptedConsole {
  explicit ScriptedConsole(std::string keys = {}) : backend(std::move(keys)) {}
  ScriptedBackend backend;
  Console console{backend};
};
