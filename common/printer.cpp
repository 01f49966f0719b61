// SPDX-License-Identifier: MIT
#include "printer.h"

#include <cstdint>

#include "cp437.h"
#include "dos_error.h"
#include "text.h"

bool IsPrinterName(std::string_view name) { return UpperCase(name) == "LPT1"; }

int Printer::Write(std::string_view bytes, bool stored) {
  if (!job_) return dos::DeviceWriteFault;
  AppendPrinterBytes(pending_, bytes, utf8_, stored);
  return pending_.size() >= kBufferSize ? Flush() : 0;
}

int Printer::Flush() {
  if (pending_.empty()) return 0;
  std::string bytes;
  bytes.swap(pending_);
  return Send(bytes);
}

void AppendPrinterBytes(std::string& text, std::string_view bytes, bool utf8, bool stored) {
  if (!utf8 && !stored) {
    text.append(bytes);
    return;
  }
  if (utf8 && stored) {  // every byte its glyph, the control bytes' too
    AppendCp437AsUtf8(text, bytes);
    return;
  }
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    const bool control = byte < 32 || byte == 127;
    if (stored && control) {
      text += '?';
    } else if (utf8 && byte >= 128) {
      AppendUtf8(text, Cp437ToUnicode(byte));
    } else {
      text += c;
    }
  }
}

std::string PrinterBytes(std::string_view bytes, bool utf8, bool stored) {
  std::string text;
  text.reserve(bytes.size());
  AppendPrinterBytes(text, bytes, utf8, stored);
  return text;
}
