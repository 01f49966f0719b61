#include "printer.h"

#include <cstdint>

#include "cp437.h"
#include "text.h"

bool IsPrinterName(std::string_view name) { return UpperCase(name) == "LPT1"; }

std::string SpoolerText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte < 128) {
      text += c;
    } else {
      AppendUtf8(text, Cp437ToUnicode(byte));
    }
  }
  return text;
}
