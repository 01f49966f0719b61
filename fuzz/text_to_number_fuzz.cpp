// SPDX-License-Identifier: MIT
// Any text through the text-to-number conversion: a success must give a
// value whose decimal text converts back to it, a failure 0 and a position
// inside the text (or just past it).

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  NumberConversion result = TextToNumber(text);
  if (result.code == 0) {
    NumberConversion again = TextToNumber(NumberToText(result.value));
    if (again.code != 0 || again.value != result.value) std::abort();
  } else {
    if (result.value != 0) std::abort();
    if (result.code < 1 || static_cast<std::size_t>(result.code) > size + 1) std::abort();
  }
  return 0;
}
