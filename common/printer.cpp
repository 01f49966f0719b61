// SPDX-License-Identifier: MIT
#include "printer.h"

#include <cstdint>

#include "cp437.h"
#include "text.h"

bool IsPrinterName(std::string_view name) { return UpperCase(name) == "LPT1"; }

std::string PrinterBytes(std::string_view bytes, bool utf8, bool stored) {
  if (!utf8 && !stored) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    const bool control = byte < 32 || byte == 127;
    if (stored && control) {
      if (utf8) {
        AppendUtf8(text, Cp437ToUnicode(byte));
      } else {
        text += '?';
      }
    } else if (utf8 && byte >= 128) {
      AppendUtf8(text, Cp437ToUnicode(byte));
    } else {
      text += c;
    }
  }
  return text;
}
