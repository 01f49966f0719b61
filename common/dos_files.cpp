// SPDX-License-Identifier: MIT
#include "dos_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "dos_error.h"
#include "dos_paths.h"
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
constexpr std::size_t kRecordBufferSize = 64 * 1024;

// The host path of a DOS name, or a DosError (15 for an unmapped drive).
std::string HostName(std::string_view name, const char* operation, const Where& where) {
  HostPath resolved = ResolvePath(name);
  if (resolved.error != 0) throw DosError(resolved.error, where).About(operation, std::string(name));
  return resolved.path;
}

// A failed host call on a file, told by its name and host path.
[[noreturn]] void Fail(int err, const char* operation, std::string_view name, const std::string& host_path,
                       const Where& where) {
  throw DosError(host::DosNumber(err, host_path), where)
      .About(operation, std::string(name), ShownHostPath(host_path))
      .Because(host::Reason(err));
}

// The failure the tests' seam chose, as the host would give it.
int ArmedFault() { return host::FromErrno(errno); }

}  // namespace

// ---------------------------------------------------------------- RecordFile

RecordFile::RecordFile(std::string name, int record_size)
    : name_(std::move(name)), record_size_(record_size) {}

// Records still in the buffer are dropped: a file that was not closed in
// order ends where its last completed write left it, never mid-record.
RecordFile::~RecordFile() {
  if (file_ != host::NoFile) host::Close(file_);
}

// Lets go of what the file had open: the descriptor, the buffer, a new
// version not yet committed.
void RecordFile::Detach() {
  if (file_ != host::NoFile) {
    host::Close(file_);
    file_ = host::NoFile;
  }
  aside_.Abandon();
  buffer_start_ = 0;
  buffer_length_ = 0;
  dirty_ = false;
}

int RecordFile::Open(int flags, file_rules::Lock lock, bool wait) {
  Detach();
  lock_conflict_ = false;
  reason_ = "";
  host_path_.clear();
  HostPath resolved = ResolvePath(name_);
  if (resolved.error != 0) return resolved.error;
  host_path_ = resolved.path;
  file_rules::Opened opened = file_rules::Open(resolved.path, flags, lock, wait);
  if (opened.error != 0) {
    lock_conflict_ = opened.lock_conflict;
    reason_ = opened.reason;
    return opened.error;
  }
  if (largest_ > 0 && opened.size > largest_) {
    host::Close(opened.file);
    bound_reason_ = std::to_string(opened.size) + " bytes, longer than the " + std::to_string(largest_) +
                    " bytes (" + bound_what_ + ") it can hold";
    reason_ = bound_reason_.c_str();
    return dos::DiskReadError;
  }
  file_ = opened.file;
  position_ = 0;
  size_ = opened.size;
  volume_ = opened.volume;
  id_ = opened.id;
  return 0;
}

int RecordFile::TryReset(int mode) {
  int flags = (mode & 3) == ModeRead    ? file_rules::ReadOnly
              : (mode & 3) == ModeWrite ? file_rules::WriteOnly
                                        : file_rules::ReadWrite;
  file_rules::Lock lock = file_rules::Lock::None;
  if ((mode & 0x70) == ShareDenyWrite && (mode & 3) != ModeWrite) lock = file_rules::Lock::Shared;
  if ((mode & 0x70) == ShareDenyAll && (mode & 3) != ModeRead) lock = file_rules::Lock::Exclusive;
  return Open(flags, lock);
}

void RecordFile::Reset(int mode, Where where) {
  if (int error = TryReset(mode); error != 0) throw Failure(error, "open", where);
}

void RecordFile::ResetLocked(file_rules::Lock lock, LockWait* wait, Where where) {
  if (wait == nullptr || !wait->pause) {
    if (int error = Open(file_rules::ReadWrite, lock, true); error != 0) throw Failure(error, "open", where);
    return;
  }
  wait->gave_up = false;
  for (int attempt = 1;; ++attempt) {
    const int error = Open(file_rules::ReadWrite, lock, false);
    if (error == 0) return;
    if (error != dos::AccessDenied || !lock_conflict_) throw Failure(error, "open", where);
    if (attempt == file_rules::LockRetries) {
      wait->gave_up = true;
      reason_ = "locked by another program; gave up after waiting 10 seconds";
      throw Failure(error, "open", where);
    }
    wait->pause(attempt);
  }
}

void RecordFile::Rewrite(Where where) {
  if (int error = Open(file_rules::ReadWrite | file_rules::Create | file_rules::Truncate, file_rules::Lock::None); error != 0) {
    throw Failure(error, "create", where);
  }
}

void RecordFile::RewriteAside(std::string_view temp_name, Where where) {
  Detach();
  host_path_ = HostName(name_, "create", where);
  host::File file = host::NoFile;
  if (int error = aside_.Begin(host_path_, temp_name, file); error != 0) {
    reason_ = aside_.Reason();
    throw Failure(error, "create a new version of", where);
  }
  file_ = file;
  position_ = 0;
  size_ = 0;
}

bool RecordFile::Commit(bool keep_if_appeared, Where where, RecordFile* replaced) {
  CheckOpen(where);
  if (!aside_.Active()) throw Failure(dos::FileNotOpen, "replace", where);
  host::File file = host::NoFile;
  try {
    file = FlushAndRelease(where);
  } catch (...) {
    aside_.Abandon();
    throw;
  }
  if (replaced != nullptr) replaced->Flush(where);
  if (int error = aside_.Commit(file, keep_if_appeared, replaced != nullptr ? &replaced->file_ : nullptr); error != 0) {
    reason_ = aside_.Reason();
    throw Failure(error, "replace", where);
  }
  return !aside_.KeptTheOther();
}

void RecordFile::TakeIdentityOf(const RecordFile& other, Where where) {
  if (int error = aside_.TakeIdentityFrom(other.host_path_); error != 0) {
    reason_ = aside_.Reason();
    throw Failure(error, "create a new version of", where);
  }
}

void RecordFile::CopyTo(RecordFile& copy, Where where) {
  CheckOpen(where);
  copy.CheckOpen(where);
  Flush(where);
  copy.Flush(where);
  std::vector<std::uint8_t> chunk(kRecordBufferSize);
  long long offset = 0;
  // As far as the length at the open, however long the file grows meanwhile.
  while (offset < size_) {
    const auto most = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(chunk.size()), size_ - offset));
    std::size_t n = 0;
    int err = FileFaultNow(FileCall::Read) ? ArmedFault() : host::ReadAt(file_, chunk.data(), most, offset, n);
    if (err != 0) Fail(err, "read", name_, host_path_, where);
    if (n == 0) break;
    for (std::size_t done = 0; done < n;) {
      std::size_t written = 0;
      err = FileFaultNow(FileCall::Write) ? ArmedFault()
                                          : host::WriteAt(copy.file_, chunk.data() + done, n - done,
                                                          offset + static_cast<long long>(done), written);
      if (err != 0) Fail(err, "write", copy.name_, copy.host_path_, where);
      done += written;
    }
    offset += static_cast<long long>(n);
  }
  copy.size_ = std::max(copy.size_, offset);
  copy.position_ = offset;
}

DosError RecordFile::Failure(int code, const char* operation, const Where& where) const {
  DosError error(code, where);
  error.About(operation, name_, ShownHostPath(host_path_)).Because(reason_);
  return error;
}

void RecordFile::CheckOpen(const Where& where) const {
  if (file_ == host::NoFile) throw DosError(dos::FileNotOpen, where).About("use", name_, ShownHostPath(host_path_));
}

void RecordFile::Flush(const Where& where) {
  if (!dirty_) return;
  std::size_t done = 0;
  int err = 0;
  while (done < buffer_length_ && err == 0) {
    std::size_t n = 0;
    err = FileFaultNow(FileCall::Write) ? ArmedFault()
                                        : host::WriteAt(file_, buffer_.data() + done, buffer_length_ - done,
                                                        buffer_start_ + static_cast<long long>(done), n);
    done += n;
  }
  dirty_ = false;
  buffer_length_ = 0;
  if (err != 0) {
    // What did reach the disk is all the file holds.
    long long length = 0;
    if (host::Length(file_, length) == 0) size_ = length;
    Fail(err, "write", name_, host_path_, where);
  }
}

void RecordFile::Read(std::span<std::uint8_t> record, Where where) {
  CheckOpen(where);
  Flush(where);
  const auto want = static_cast<std::size_t>(record_size_);
  long long end = buffer_start_ + static_cast<long long>(buffer_length_);
  if (position_ < buffer_start_ || position_ + record_size_ > end) {
    // Going on where the last read ended fills the buffer ahead; a jump
    // (the alphabetical list) reads just the one record.
    bool sequential = position_ == end || position_ == 0;
    if (buffer_.size() < kRecordBufferSize) buffer_.resize(kRecordBufferSize);
    std::size_t chunk = sequential ? kRecordBufferSize - kRecordBufferSize % want : want;
    if (chunk < want) chunk = want;
    // Never past the length the file had at its open, with what this run
    // wrote since: a file that another program makes longer meanwhile gives
    // no more.
    const long long left = size_ - position_;
    if (left < static_cast<long long>(chunk)) chunk = left > 0 ? static_cast<std::size_t>(left) : 0;
    if (buffer_.size() < chunk) buffer_.resize(chunk);
    buffer_start_ = position_;
    buffer_length_ = 0;
    while (buffer_length_ < chunk) {
      std::size_t n = 0;
      int err = FileFaultNow(FileCall::Read)
                    ? ArmedFault()
                    : host::ReadAt(file_, buffer_.data() + buffer_length_, chunk - buffer_length_,
                                   position_ + static_cast<long long>(buffer_length_), n);
      if (err != 0) Fail(err, "read", name_, host_path_, where);
      if (n == 0) break;
      buffer_length_ += n;
    }
  }
  auto offset = static_cast<std::size_t>(position_ - buffer_start_);
  std::size_t available = buffer_length_ - offset;
  if (available < want) {
    const long long record = position_ / record_size_;
    position_ += static_cast<long long>(available);
    DosError error(dos::DiskReadError, where);
    error.About("read", name_, ShownHostPath(host_path_));
    if (available == 0) {
      error.Because("record " + std::to_string(record) + " is past the end of the file (" +
                    std::to_string(size_ / record_size_) + " whole records)");
    }
    throw error;
  }
  std::memcpy(record.data(), buffer_.data() + offset, want);
  position_ += record_size_;
}

void RecordFile::Write(std::span<const std::uint8_t> record, Where where) {
  CheckOpen(where);
  if (!dirty_) {
    buffer_length_ = 0;  // what was read ahead is stale now
  } else if (buffer_start_ + static_cast<long long>(buffer_length_) != position_) {
    Flush(where);
  }
  if (!dirty_) {
    buffer_start_ = position_;
    dirty_ = true;
  }
  if (buffer_.size() < buffer_length_ + record.size()) {
    buffer_.resize(std::max(kRecordBufferSize, buffer_length_ + record.size()));
  }
  std::memcpy(buffer_.data() + buffer_length_, record.data(), static_cast<std::size_t>(record_size_));
  buffer_length_ += static_cast<std::size_t>(record_size_);
  position_ += record_size_;
  size_ = std::max(size_, position_);
  if (buffer_length_ + static_cast<std::size_t>(record_size_) > kRecordBufferSize) Flush(where);
}

void RecordFile::Seek(long record, Where where) {
  CheckOpen(where);
  if (record < 0) throw DosError(dos::DiskReadError, where).About("seek in", name_, ShownHostPath(host_path_));
  position_ = static_cast<long long>(record) * record_size_;
}

long RecordFile::Size(Where where) const {
  CheckOpen(where);
  return static_cast<long>(size_ / record_size_);
}

long long RecordFile::Bytes(Where where) const {
  CheckOpen(where);
  return size_;
}

bool RecordFile::Eof(Where where) const {
  CheckOpen(where);
  return position_ >= size_;
}

void RecordFile::Truncate(Where where) {
  CheckOpen(where);
  Flush(where);
  buffer_length_ = 0;
  if (int err = host::Truncate(file_, position_); err != 0) Fail(err, "truncate", name_, host_path_, where);
  size_ = position_;
}

void RecordFile::Sync(Where where) {
  CheckOpen(where);
  Flush(where);
  int err = FileFaultNow(FileCall::Sync) ? ArmedFault() : host::Sync(file_);
  if (err != 0) Fail(err, "write", name_, host_path_, where);
}

// Empties the buffer and hands over the open file, for the caller to
// close; when the flush fails, the file is closed here and the failure goes
// on.
host::File RecordFile::FlushAndRelease(const Where& where) {
  try {
    Flush(where);
  } catch (...) {
    host::Close(file_);
    file_ = host::NoFile;
    throw;
  }
  host::File file = file_;
  file_ = host::NoFile;
  return file;
}

void RecordFile::Close(Where where) {
  CheckOpen(where);
  host::File file = FlushAndRelease(where);
  int err = host::Close(file);
  if (err == 0 && FileFaultNow(FileCall::Close)) err = ArmedFault();
  if (err != 0) Fail(err, "close", name_, host_path_, where);
}

void RecordFile::Erase(Where where) { EraseFile(name_, where); }

void RecordFile::Rename(std::string_view new_name, Where where) {
  RenameFile(name_, new_name, where);
  name_ = std::string(new_name);
}

InputFile::InputFile(std::string_view name, Where where) : name_(name), host_path_("-") {
  file_ = host::StandardInput();
  if (name == "-") return;
  host_path_ = HostName(name, "open", where);
  file_rules::Opened opened = file_rules::Open(host_path_, file_rules::ReadOnly);
  if (opened.error != 0) {
    throw DosError(opened.error, where).About("open", name_, ShownHostPath(host_path_)).Because(opened.reason);
  }
  file_ = opened.file;
  own_ = true;
}

InputFile::~InputFile() {
  if (own_) host::Close(file_);
}

bool InputFile::Next(std::string& chunk, std::size_t most, Where where) {
  chunk.resize(most);
  std::size_t n = 0;
  int err = FileFaultNow(FileCall::Read) ? ArmedFault() : host::ReadSome(file_, chunk.data(), most, n);
  if (err != 0) Fail(err, "read", name_, host_path_, where);
  chunk.resize(n);
  return n > 0;
}

OutputFile::OutputFile(std::string_view name, Where where) : name_(name) {
  buffer_.reserve(kOutputBufferSize);
  if (name == "-") {
    name_ = "the standard output";
    file_ = host::StandardOutput();
    return;
  }
  host_path_ = HostName(name, "create", where);
  if (int error = aside_.Begin(host_path_, {}, file_); error != 0) {
    throw DosError(error, where).About("create", name_, ShownHostPath(host_path_)).Because(aside_.Reason());
  }
  own_ = true;
}

OutputFile::~OutputFile() {
  if (own_ && file_ != host::NoFile) host::Close(file_);  // not committed: the old file stays
}

void OutputFile::Write(std::string_view bytes, Where where) {
  buffer_.append(bytes);
  if (buffer_.size() >= kOutputBufferSize) Flush(where);
}

void OutputFile::Flush(const Where& where) {
  if (buffer_.empty()) return;
  int err = FileFaultNow(FileCall::Write) ? ArmedFault() : host::WriteAll(file_, buffer_);
  buffer_.clear();
  if (err != 0) {
    if (own_) {
      host::Close(file_);
      file_ = host::NoFile;
      aside_.Abandon();
    }
    Fail(err, "write", name_, host_path_, where);
  }
}

void OutputFile::Commit(Where where) {
  Flush(where);
  if (!own_) return;
  host::File file = file_;
  file_ = host::NoFile;
  if (int error = aside_.Commit(file); error != 0) {
    throw DosError(error, where).About("replace", name_, ShownHostPath(host_path_)).Because(aside_.Reason());
  }
}

void WriteWholeFile(std::string_view name, std::string_view bytes, Where where) {
  OutputFile file(name, where);
  file.Write(bytes, where);
  file.Commit(where);
}

void EraseFile(std::string_view name, Where where) {
  std::string host = HostName(name, "erase", where);
  if (host::Look(host).folder) throw DosError(dos::AccessDenied, where).About("erase", std::string(name), ShownHostPath(host));
  if (int err = host::Remove(host); err != 0) Fail(err, "erase", name, host, where);
}

void RenameFile(std::string_view old_name, std::string_view new_name, Where where) {
  std::string from = HostName(old_name, "rename", where);
  std::string to = HostName(new_name, "rename", where);
  const host::Entry from_entry = host::Look(from);
  if (!from_entry.exists) Fail(host::FromErrno(ENOENT), "rename", old_name, from, where);
  // DOS never renames onto an existing file; a change of letter case only
  // is the same entry and allowed.
  if (const host::Entry to_entry = host::Look(to); to_entry.exists) {
    if (to_entry.volume != from_entry.volume || to_entry.id != from_entry.id) {
      throw DosError(dos::AccessDenied, where).About("rename", std::string(old_name), ShownHostPath(from))
          .Because(std::string(new_name) + " already exists");
    }
    // The new name found the file itself: give it the new spelling.
    std::string_view written = new_name.substr(new_name.find_last_of("\\/:") + 1);
    to = to.substr(0, NameStart(to)) + std::string(written);
  }
  int err = FileFaultNow(FileCall::Rename) ? ArmedFault() : host::Rename(from, to);
  if (err != 0) Fail(err, "rename", old_name, to, where);
}

// ------------------------------------------------------------------ TextFile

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
  }
}

void TextFile::Write(std::string_view text, Where where) {
  switch (kind_) {
    case Kind::Closed:
      throw DosError(dos::FileNotOpen, where).About("write", name_);
    case Kind::StandardOutput:
      AppendPrinterBytes(buffer_, text, utf8_, false);
      if (buffer_.size() >= kStandardOutputBufferSize) Flush(where);
      return;
    case Kind::Printer:
      Print(text, false, where);
      return;
    case Kind::File:
      buffer_.append(text);
      if (buffer_.size() >= kTextBufferSize) FlushFile(where);
      return;
  }
}

void TextFile::WriteStored(std::string_view text, Where where) {
  const bool screen = kind_ == Kind::StandardOutput && console_.OwnsStandardOutput();
  if (kind_ == Kind::Printer) {
    Print(text, true, where);
    return;
  }
  if (utf8_ && kind_ == Kind::StandardOutput) {
    AppendPrinterBytes(buffer_, text, true, true);
    if (buffer_.size() >= kStandardOutputBufferSize) Flush(where);
    return;
  }
  std::string shown(text);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    auto byte = static_cast<std::uint8_t>(shown[i]);
    if (byte >= 32 && byte != 127) continue;
    if (!screen) {
      shown[i] = '?';
    } else if (byte == '\r' || byte == '\n' || byte == '\b' || byte == '\a') {
      literal_.push_back(buffer_.size() + i);
    }
  }
  Write(shown, where);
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
