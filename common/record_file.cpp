// SPDX-License-Identifier: MIT
// The record files: fixed-size records read ahead and written behind.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos_error.h"
#include "dos_files.h"
#include "dos_files_detail.h"
#include "file_faults.h"
#include "host.h"

namespace {

// One buffer of this size serves both directions: records read ahead, or records waiting to be
// written when dirty_ is set. It never holds both at once.
constexpr std::size_t kRecordBufferSize = 64 * 1024;

using dos_files_detail::ArmedFault;
using dos_files_detail::Fail;
using dos_files_detail::HostName;

}  // namespace

// Opens nothing: the name is resolved at each open. The record size must be above zero, because
// Read and Size divide by it.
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
  // Records still waiting in the buffer are dropped here, not written. Open and RewriteAside both
  // start with this, so whoever wants to keep those records calls Close or Commit before opening
  // again.
  aside_.Abandon();
  buffer_start_ = 0;
  buffer_length_ = 0;
  dirty_ = false;
}

// Returns the DOS error instead of throwing, and leaves lock_conflict_ and reason_ behind for the
// caller: ResetLocked decides by the first whether to try again, and Failure puts the second into
// the message. Both are cleared first, so nothing from an earlier open shows up.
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
  // A largest_ of 0 means no bound. The size is the one the open itself reported, and file_ is not
  // set yet, so a refused file is closed here and the object stays closed.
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

// The low two bits of the mode choose the access, and the bits under 0x70 the sharing. A shared
// lock is asked for only when the file is opened for reading, an exclusive one only when it is
// opened for writing: ShareDenyAll with ModeRead takes no lock.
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
  // Without a pause function the waiting is left to file_rules::Open. With one, each attempt
  // returns at once and the caller's function runs between attempts.
  if (wait == nullptr || !wait->pause) {
    if (int error = Open(file_rules::ReadWrite, lock, true); error != 0) throw Failure(error, "open", where);
    return;
  }
  wait->gave_up = false;
  for (int attempt = 1;; ++attempt) {
    const int error = Open(file_rules::ReadWrite, lock, false);
    if (error == 0) return;
    // Only a refusal caused by a lock is worth another try; any other error goes out at once.
    if (error != dos::AccessDenied || !lock_conflict_) throw Failure(error, "open", where);
    // The last attempt is not followed by a pause, so there is one pause fewer than attempts. The
    // reason is set after Open, which clears it, and before Failure, which reads it.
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

// Write then fills the new version that aside_ began, and Commit puts it in place of the named
// file. Close alone does not commit it.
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
    // This releases file_, so the object is closed after Commit whether it succeeds or fails. If
    // the last records cannot be written, the new version is given up rather than put in place
    // incomplete.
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

// Goes by the path the other file got at its last open, so that file must have been opened through
// its object before.
void RecordFile::TakeIdentityOf(const RecordFile& other, Where where) {
  if (int error = aside_.TakeIdentityFrom(other.host_path_); error != 0) {
    reason_ = aside_.Reason();
    throw Failure(error, "create a new version of", where);
  }
}

void RecordFile::CopyTo(RecordFile& copy, Where where) {
  CheckOpen(where);
  copy.CheckOpen(where);
  // The copy goes straight from descriptor to descriptor, past both buffers, so waiting records
  // must reach the files first.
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
  // The copy is not cut: 300 bytes copied over a file of 500 leave its size at 500, with the
  // position at 300.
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
  // The buffer is emptied on failure too, so a later Flush or Close does not try the lost records
  // again.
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
  // The buffer serves the read only if it holds the whole record; otherwise it is filled again
  // from position_.
  if (position_ < buffer_start_ || position_ + record_size_ > end) {
    // Going on where the last read ended fills the buffer ahead; a jump
    // (the alphabetical list) reads just the one record.
    bool sequential = position_ == end || position_ == 0;
    if (buffer_.size() < kRecordBufferSize) buffer_.resize(kRecordBufferSize);
    // Read-ahead is cut to whole records: at 100 bytes each, 65536 - 36 = 65500 bytes, or 655
    // records. A record longer than the buffer makes this 0, and the next line raises it to one
    // record.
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
  // A partial last record is an error too, but the position moves past it, so Eof turns true. With
  // 1050 bytes and 100-byte records, reading record 10 finds 50 bytes, moves to 1050 and throws.
  // The "past the end" reason is added only when no byte was there.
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
  // The caller's span must have room for record_size_ bytes; its length is not checked.
  std::memcpy(record.data(), buffer_.data() + offset, want);
  position_ += record_size_;
}

void RecordFile::Write(std::span<const std::uint8_t> record, Where where) {
  CheckOpen(where);
  if (!dirty_) {
    // Waiting records must form one unbroken stretch of the file. A write that does not continue
    // it, after a Seek, flushes the stretch and starts a new one.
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
  // Counts records still in the buffer, so Size and Eof include them before they reach the disk.
  size_ = std::max(size_, position_);
  // Flushes as soon as another record would not fit: with 100-byte records after the 655th. A
  // write error can therefore surface at a later call than the Write that caused it.
  if (buffer_length_ + static_cast<std::size_t>(record_size_) > kRecordBufferSize) Flush(where);
}

void RecordFile::Seek(long record, Where where) {
  CheckOpen(where);
  if (record < 0) throw DosError(dos::DiskReadError, where).About("seek in", name_, ShownHostPath(host_path_));
  // Only the position moves; waiting records stay until the next Read or Write deals with them.
  // The cast comes before the multiplication, so the product is not limited to the range of long.
  position_ = static_cast<long long>(record) * record_size_;
}

long RecordFile::Size(Where where) const {
  CheckOpen(where);
  // A partial record at the end is not counted: 1050 bytes of 100-byte records give 10, while Eof
  // at record 10 is still false.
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
  // Cuts at the current position. Waiting records go out first, since written after the cut they
  // could lengthen the file again; the buffer is then emptied because it may hold bytes from
  // beyond the cut.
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
  // Ownership passes to the caller; clearing file_ keeps the destructor from closing the same
  // descriptor again.
  file_ = host::NoFile;
  return file;
}

void RecordFile::Close(Where where) {
  CheckOpen(where);
  host::File file = FlushAndRelease(where);
  int err = host::Close(file);
  // An armed fault is looked at only after the real close, so a simulated failure still frees the
  // descriptor. The object counts as closed either way, and a second Close throws FileNotOpen.
  if (err == 0 && FileFaultNow(FileCall::Close)) err = ArmedFault();
  if (err != 0) Fail(err, "close", name_, host_path_, where);
}

void RecordFile::Erase(Where where) { EraseFile(name_, where); }

void RecordFile::Rename(std::string_view new_name, Where where) {
  RenameFile(name_, new_name, where);
  // Reached only when RenameFile did not throw, so after a failure the object keeps its old name.
  name_ = std::string(new_name);
}
