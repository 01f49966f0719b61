#include "dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console.h"
#include "dos_error.h"
#include "dos_paths.h"
#include "printer.h"
#include "text.h"

namespace {

constexpr std::size_t kTextBufferSize = 4096;
constexpr int kNoLock = -1;  // F_RDLCK is 0, so 0 cannot mean none

// The host path of a DOS name, or a DosError (15 for an unmapped drive).
std::string HostName(std::string_view name, const Where& where) {
  HostPath resolved = ResolvePath(name);
  if (resolved.error != 0) throw DosError(resolved.error, where);
  return resolved.path;
}

[[noreturn]] void Fail(int err, const std::string& host_path, const Where& where) {
  throw DosError(ErrnoToDos(err, host_path), where);
}

int WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- RecordFile

RecordFile::RecordFile(std::string name, int record_size)
    : name_(std::move(name)), record_size_(record_size) {}

RecordFile::~RecordFile() {
  if (fd_ >= 0) ::close(fd_);
}

int RecordFile::Open(int flags, int lock) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  HostPath resolved = ResolvePath(name_);
  if (resolved.error != 0) return resolved.error;
  int fd = ::open(resolved.path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return ErrnoToDos(errno, resolved.path);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return dos::AccessDenied;
  }
  if (lock != kNoLock) {
    struct flock region {};
    region.l_type = static_cast<short>(lock);
    region.l_whence = SEEK_SET;  // the whole file, however it grows
    if (::fcntl(fd, F_SETLK, &region) != 0) {
      ::close(fd);
      return dos::AccessDenied;
    }
  }
  fd_ = fd;
  return 0;
}

int RecordFile::TryReset(int mode) {
  int flags = (mode & 3) == ModeRead ? O_RDONLY : (mode & 3) == ModeWrite ? O_WRONLY : O_RDWR;
  int lock = kNoLock;
  if ((mode & 0x70) == ShareDenyWrite && (mode & 3) != ModeWrite) lock = F_RDLCK;
  if ((mode & 0x70) == ShareDenyAll && (mode & 3) != ModeRead) lock = F_WRLCK;
  return Open(flags, lock);
}

void RecordFile::Reset(int mode, Where where) {
  if (int error = TryReset(mode); error != 0) throw DosError(error, where);
}

void RecordFile::Rewrite(Where where) {
  if (int error = Open(O_RDWR | O_CREAT | O_TRUNC, kNoLock); error != 0) throw DosError(error, where);
}

void RecordFile::Read(std::span<std::uint8_t> record, Where where) {
  if (fd_ < 0) throw DosError(dos::FileNotOpen, where);
  std::size_t want = static_cast<std::size_t>(record_size_);
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = ::read(fd_, record.data() + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, name_, where);
    }
    if (n == 0) throw DosError(dos::DiskReadError, where);
    got += static_cast<std::size_t>(n);
  }
}

void RecordFile::Write(std::span<const std::uint8_t> record, Where where) {
  if (fd_ < 0) throw DosError(dos::FileNotOpen, where);
  int err = WriteFully(fd_, {reinterpret_cast<const char*>(record.data()),
                             static_cast<std::size_t>(record_size_)});
  if (err != 0) throw DosError(ErrnoToDos(err, name_), where);
}

void RecordFile::Seek(long record, Where where) {
  if (fd_ < 0) throw DosError(dos::FileNotOpen, where);
  if (record < 0 || ::lseek(fd_, static_cast<off_t>(record) * record_size_, SEEK_SET) < 0) {
    throw DosError(dos::DiskReadError, where);
  }
}

long RecordFile::Size(Where where) const {
  if (fd_ < 0) throw DosError(dos::FileNotOpen, where);
  struct stat info {};
  if (::fstat(fd_, &info) != 0) Fail(errno, name_, where);
  return static_cast<long>(info.st_size / record_size_);
}

bool RecordFile::Eof(Where where) const {
  if (fd_ < 0) throw DosError(dos::FileNotOpen, where);
  struct stat info {};
  off_t position = ::lseek(fd_, 0, SEEK_CUR);
  if (position < 0 || ::fstat(fd_, &info) != 0) Fail(errno, name_, where);
  return position >= info.st_size;
}

void RecordFile::Close(Where where) {
  if (fd_ < 0) throw DosError(dos::FileNotOpen, where);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Fail(errno, name_, where);
}

void RecordFile::Erase(Where where) { EraseFile(name_, where); }

void RecordFile::Rename(std::string_view new_name, Where where) {
  RenameFile(name_, new_name, where);
  name_ = std::string(new_name);
}

void EraseFile(std::string_view name, Where where) {
  std::string host = HostName(name, where);
  struct stat info {};
  if (::lstat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw DosError(dos::AccessDenied, where);
  if (::unlink(host.c_str()) != 0) Fail(errno, host, where);
}

void RenameFile(std::string_view old_name, std::string_view new_name, Where where) {
  std::string from = HostName(old_name, where);
  std::string to = HostName(new_name, where);
  struct stat from_info {}, to_info {};
  if (::lstat(from.c_str(), &from_info) != 0) Fail(errno, from, where);
  // DOS never renames onto an existing file; a change of letter case only
  // is the same entry and allowed.
  if (::lstat(to.c_str(), &to_info) == 0 &&
      !(to_info.st_dev == from_info.st_dev && to_info.st_ino == from_info.st_ino)) {
    throw DosError(dos::AccessDenied, where);
  }
  if (::lstat(to.c_str(), &to_info) == 0) {
    // The new name found the file itself: give it the new spelling.
    std::string_view written = new_name.substr(new_name.find_last_of("\\/:") + 1);
    to = to.substr(0, to.rfind('/') + 1) + std::string(written);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) Fail(errno, to, where);
}

// ------------------------------------------------------------------ TextFile

TextFile::TextFile(Console& console, std::string name) : console_(console), name_(std::move(name)) {}

TextFile::~TextFile() {
  if (kind_ == Kind::File && fd_ >= 0) {
    WriteFully(fd_, buffer_);
    ::close(fd_);
  }
}

void TextFile::Rewrite(Where where) {
  if (kind_ != Kind::Closed) Close(where);
  if (name_.empty()) {
    kind_ = Kind::StandardOutput;
  } else if (IsPrinterName(name_)) {
    printer_ = std::make_unique<Printer>();
    if (int error = printer_->Open(); error != 0) throw DosError(error, where);
    kind_ = Kind::Printer;
  } else {
    std::string host = HostName(name_, where);
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) Fail(errno, host, where);
    fd_ = fd;
    kind_ = Kind::File;
  }
}

void TextFile::Write(std::string_view text, Where where) {
  switch (kind_) {
    case Kind::Closed:
      throw DosError(dos::FileNotOpen, where);
    case Kind::StandardOutput:
      if (int error = console_.WriteStandardOutput(text); error != 0) throw DosError(error, where);
      return;
    case Kind::Printer:
      if (int error = printer_->Write(text); error != 0) throw DosError(error, where);
      return;
    case Kind::File:
      buffer_.append(text);
      if (buffer_.size() >= kTextBufferSize) Flush(where);
      return;
  }
}

void TextFile::WriteNumber(long long value, Where where) { Write(NumberToText(value), where); }

void TextFile::WriteLine(std::string_view text, Where where) {
  Write(text, where);
  Write("\r\n", where);
}

void TextFile::Flush(Where where) {
  int err = WriteFully(fd_, buffer_);
  buffer_.clear();
  if (err != 0) throw DosError(ErrnoToDos(err, name_), where);
}

void TextFile::Close(Where where) {
  Kind kind = kind_;
  kind_ = Kind::Closed;
  switch (kind) {
    case Kind::Closed:
      throw DosError(dos::FileNotOpen, where);
    case Kind::StandardOutput:
      return;
    case Kind::Printer: {
      int error = printer_->Close();
      printer_.reset();
      if (error != 0) throw DosError(error, where);
      return;
    }
    case Kind::File: {
      int fd = fd_;
      fd_ = -1;
      int err = WriteFully(fd, buffer_);
      buffer_.clear();
      if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
      if (err != 0) throw DosError(ErrnoToDos(err, name_), where);
      return;
    }
  }
}
