// SPDX-License-Identifier: MIT
#include "printer.h"

#include <cstdint>

#include "cp437.h"
#include "dos_error.h"
#include "text.h"

// Write converts text into pending_, which goes to the job through Send once it reaches
// kBufferSize or when Flush is called.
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
  const int error = Send(bytes);
  // The room is kept for what comes next.
  bytes.clear();
  if (pending_.empty()) pending_.swap(bytes);
  return error;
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
  // What goes as it is, a run at a time; the rest a byte at a time.
  auto as_it_is = [&](std::uint8_t byte) {
    const bool control = byte < 32 || byte == 127;
    return !(stored && control) && !(utf8 && byte >= 128);
  };
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t run = i;
    while (run < bytes.size() && as_it_is(static_cast<std::uint8_t>(bytes[run]))) ++run;
    text.append(bytes.substr(i, run - i));
    if (run == bytes.size()) break;
    const auto byte = static_cast<std::uint8_t>(bytes[run]);
    if (stored && (byte < 32 || byte == 127)) {
      text += '?';
    } else {
      AppendUtf8(text, Cp437ToUnicode(byte));
    }
    i = run + 1;
  }
}

std::string PrinterBytes(std::string_view bytes, bool utf8, bool stored) {
  std::string text;
  text.reserve(bytes.size());
  AppendPrinterBytes(text, bytes, utf8, stored);
  return text;
}
