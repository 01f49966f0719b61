// SPDX-License-Identifier: MIT
// Any byte stream from a terminal through the key decoder, and the keys it
// gives through line input. Two 0xFF bytes in a row stand for a pause long
// enough to end an escape sequence.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "keys.h"
#include "line_input.h"
#include "scripted_console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int capacity = data[0] % 130;
  KeyDecoder decoder;
  std::string keys;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFF) {
      if (decoder.Incomplete()) decoder.Timeout();
      ++i;
    } else {
      decoder.Feed(data[i]);
    }
    while (decoder.HasKey()) keys.push_back(static_cast<char>(decoder.TakeKey()));
  }
  if (decoder.Incomplete()) decoder.Timeout();
  while (decoder.HasKey()) keys.push_back(static_cast<char>(decoder.TakeKey()));
  if (decoder.Incomplete()) std::abort();  // a timeout always settles it

  // Ctrl-Break (3) would end the program; the line input sees the rest.
  std::string typed;
  for (char key : keys) {
    if (key != 3) typed.push_back(key);
  }
  ScriptedConsole scripted(typed);
  try {
    for (;;) {
      std::string line = ReadLine(scripted.console, capacity);
      if (static_cast<int>(line.size()) > capacity) std::abort();
      if (scripted.console.LastLine().size() > static_cast<std::size_t>(MaxInputLine)) std::abort();
    }
  } catch (const ScriptExhausted&) {
  }
  return 0;
}
