// SPDX-License-Identifier: MIT
// The files read and written a piece at a time, and the whole-file write.
#include "dos_error.h"
#include "dos_files.h"
#include "dos_files_detail.h"
#include "file_faults.h"
#include "host.h"

namespace {

using dos_files_detail::ArmedFault;
using dos_files_detail::Fail;
using dos_files_detail::HostName;

}  // namespace

InputFile::InputFile(std::string_view name, Where where) : name_(name), host_path_("-") {
  // The standard input is only borrowed: own_ is set just for a file opened below, so the
  // destructor leaves this one open.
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
  // Sized to `most` for the read, then cut to what came. With most 4096 and 10 bytes left, one
  // call gives 10 bytes and true, the next none and false; a short chunk is not the end.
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
  // Bytes still in buffer_ are dropped, for the standard output too: a caller must Commit to send
  // the last of them.
  if (own_ && file_ != host::NoFile) host::Close(file_);  // not committed: the old file stays
}

void OutputFile::Write(std::string_view bytes, Where where) {
  buffer_.append(bytes);
  if (buffer_.size() >= kOutputBufferSize) Flush(where);
}

void OutputFile::Flush(const Where& where) {
  if (buffer_.empty()) return;
  int err = FileFaultNow(FileCall::Write) ? ArmedFault() : host::WriteAll(file_, buffer_);
  // Emptied before the error is looked at, so a later Flush never sends the bytes of a failed
  // write again.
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
  // aside_.Commit closes the file whether or not it succeeds, so the member gives it up first;
  // otherwise the destructor would close it a second time.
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
