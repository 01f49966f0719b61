// SPDX-License-Identifier: MIT
// The text files: the standard output, the printer and files on the disk.
#include <cerrno>
#include <cstring>

#include "console.h"
#include "dos_error.h"
#include "dos_files.h"
#include "dos_files_detail.h"
#include "file_faults.h"
#include "host.h"
#include "printer.h"
#include "terminal.h"
#include "text.h"

namespace {

constexpr std::size_t kTextBufferSize = 4096;
// The standard output gets a listing in large blocks: a page at a time on
// the screen (the list flushes at each pause), a file or pipe in blocks.
constexpr std::size_t kStandardOutputBufferSize = 64 * 1024;

using dos_files_detail::ArmedFault;
using dos_files_detail::Fail;
using dos_files_detail::HostName;

}  // namespace

TextFile::TextFile(Console& console, std::string name) : console_(console), name_(std::move(name)) {}

// A file that was not closed in order is dropped: the old one stays. What
// waits for the standard output still goes there, before any report.
TextFile::~TextFile() {
  if (kind_ == Kind::File && file_ != host::NoFile) host::Close(file_);
  if (kind_ == Kind::StandardOutput && !buffer_.empty()) {
    std::string rest;
    rest.swap(buffer_);
    try {
      console_.WriteStandardOutput(rest, literal_);
    } catch (...) {
      // Ctrl-Break on the way: the program is ending already.
    }
  }
}

void TextFile::Rewrite(Where where) {
  if (kind_ != Kind::Closed) Close(where);
  if (name_.empty()) {
    kind_ = Kind::StandardOutput;
    // Redirected, the list is a text of this host: UTF-8 unless the terminal
    // is a code page 437 one.
    utf8_ = !console_.OwnsStandardOutput() && HostTextCharset() == Charset::Utf8;
  } else if (IsPrinterName(name_)) {
    printer_ = std::make_unique<Printer>();
    if (int error = printer_->Open(); error != 0) throw PrinterFailure(error, where);
    kind_ = Kind::Printer;
  } else {
    host_path_ = HostName(name_, "create", where);
    host::File file = host::NoFile;
    if (int error = aside_.Begin(host_path_, {}, file); error != 0) {
      throw DosError(error, where).About("create", name_, ShownHostPath(host_path_)).Because(aside_.Reason());
    }
    file_ = file;
    kind_ = Kind::File;
    utf8_ = host_text_ && HostTextCharset() == Charset::Utf8;
  }
}

void TextFile::Write(std::string_view text, Where where) {
  switch (kind_) {
    case Kind::Closed:
      throw DosError(dos::FileNotOpen, where).About("write", name_);
    case Kind::StandardOutput:
      AppendPrinterBytes(buffer_, text, utf8_, false);
      FlushIfFull(where);
      return;
    case Kind::Printer:
      Print(text, false, where);
      return;
    case Kind::File:
      AppendPrinterBytes(buffer_, text, utf8_, false);
      FlushIfFull(where);
      return;
  }
}

void TextFile::WriteStored(std::string_view text, Where where) {
  const bool screen = kind_ == Kind::StandardOutput && console_.OwnsStandardOutput();
  if (kind_ == Kind::Printer) {
    Print(text, true, where);
    return;
  }
  if (utf8_ && (kind_ == Kind::StandardOutput || kind_ == Kind::File)) {
    AppendPrinterBytes(buffer_, text, true, true);
    FlushIfFull(where);
    return;
  }
  if (kind_ == Kind::Closed) throw DosError(dos::FileNotOpen, where).About("write", name_);
  // The bytes as they are, their control bytes then made glyphs in place:
  // "?" in a file, the glyph itself on the screen.
  const std::size_t start = buffer_.size();
  buffer_.append(text);
  for (std::size_t i = start; i < buffer_.size(); ++i) {
    auto byte = static_cast<std::uint8_t>(buffer_[i]);
    if (byte >= 32 && byte != 127) continue;
    if (!screen) {
      buffer_[i] = '?';
    } else if (byte == '\r' || byte == '\n' || byte == '\b' || byte == '\a') {
      literal_.push_back(i);
    }
  }
  FlushIfFull(where);
}

void TextFile::FlushIfFull(Where where) {
  if (buffer_.size() >= (kind_ == Kind::File ? kTextBufferSize : kStandardOutputBufferSize)) Flush(where);
}

void TextFile::Flush(Where where) {
  if (kind_ == Kind::File) {
    FlushFile(where);
  } else if (kind_ == Kind::StandardOutput && !buffer_.empty()) {
    std::string bytes;
    bytes.swap(buffer_);
    std::vector<std::size_t> literal;
    literal.swap(literal_);
    if (int error = console_.WriteStandardOutput(bytes, literal); error != 0) {
      throw DosError(error, where).About("write", "the standard output");
    }
    // The room is kept for what comes next (a page of the list).
    bytes.clear();
    if (buffer_.empty()) buffer_.swap(bytes);
  }
}

void TextFile::WriteNumber(long long value, Where where) { Write(NumberToText(value), where); }

void TextFile::WriteLine(std::string_view text, Where where) {
  std::string line(text);
  line += "\r\n";
  Write(line, where);
}

// A text file's bytes go to the disk through here, where the tests' seam
// can fail them.
int TextFile::WriteOut(host::File file) {
  if (FileFaultNow(FileCall::Write)) return ArmedFault();
  return host::WriteAll(file, buffer_);
}

void TextFile::FlushFile(Where where) {
  int err = WriteOut(file_);
  buffer_.clear();
  if (err != 0) {
    host::Close(file_);
    file_ = host::NoFile;
    kind_ = Kind::Closed;
    aside_.Abandon();
    Fail(err, "write", name_, host_path_, where);
  }
}

void TextFile::Print(std::string_view text, bool stored, const Where& where) {
  if (int error = printer_->Write(text, stored); error != 0) {
    printer_->Close();  // for what the spooler has to say
    kind_ = Kind::Closed;
    throw PrinterFailure(error, where);
  }
}

DosError TextFile::PrinterFailure(int code, const Where& where) const {
  DosError error(code, where);
  error.About("print to", name_, printer_->Destination()).Because(printer_->Reason());
  return error;
}

void TextFile::Close(Where where) {
  Kind kind = kind_;
  kind_ = Kind::Closed;
  switch (kind) {
    case Kind::Closed:
      throw DosError(dos::FileNotOpen, where).About("close", name_);
    case Kind::StandardOutput:
      kind_ = Kind::StandardOutput;  // until what waits is out
      Flush(where);
      kind_ = Kind::Closed;
      return;
    case Kind::Printer: {
      int error = printer_->Close();
      if (error != 0) throw PrinterFailure(error, where);
      printer_.reset();
      return;
    }
    case Kind::File: {
      host::File file = file_;
      file_ = host::NoFile;
      int err = buffer_.empty() ? 0 : WriteOut(file);
      buffer_.clear();
      if (err != 0) {
        host::Close(file);
        aside_.Abandon();
        Fail(err, "write", name_, host_path_, where);
      }
      if (int error = aside_.Commit(file); error != 0) {
        throw DosError(error, where).About("replace", name_, ShownHostPath(host_path_)).Because(aside_.Reason());
      }
      return;
    }
  }
}
