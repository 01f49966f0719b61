// SPDX-License-Identifier: MIT
#pragma once
// The file services the programs use, with DOS names and DOS error numbers.
// Every operation is checked: a failure throws DosError with the number and
// the place of the call. The few callers that read the number themselves
// use the Try... calls, which return it instead.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos_error.h"
#include "file_rules.h"

class Console;
class Printer;


// File mode bytes for RecordFile::Reset.
inline constexpr int ModeRead = 0;
inline constexpr int ModeWrite = 1;
inline constexpr int ModeReadWrite = 2;
inline constexpr int ShareDenyAll = 0x10;    // no other program may open it
inline constexpr int ShareDenyWrite = 0x20;  // no other program may write it

// How a wait for another program's lock is spent: `pause` runs before each
// new attempt, given its number from 1 (the console's delay, which Ctrl-C
// cuts short, and a line that says what is waited for); `gave_up` is set
// when the lock was still held after the last attempt.
struct LockWait {
  std::function<void(int attempt)> pause;
  bool gave_up = false;
};

// A file of fixed-size records with no header of its own. Records are read
// ahead and written behind through a buffer, so a failed write may be
// reported by the next operation that must reach the disk (a read, a
// truncation, Sync or Close).
class RecordFile {
 public:
  RecordFile(std::string name, int record_size);
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();  // closes quietly

  // Opens an existing file; an open one is reopened. The low bits of the
  // mode are the access (read, write, both); ShareDenyWrite and ShareDenyAll
  // hold a lock that keeps other locking programs from writing, or from
  // opening it at all, while it is open.
  void Reset(int mode = ModeReadWrite, Where where = Where::current());
  int TryReset(int mode = ModeReadWrite);
  // After a TryReset that gave 5: another program holds a lock on the file
  // (rather than the file being refused outright).
  bool LockConflict() const { return lock_conflict_; }
  // The failure of the last TryReset as a DosError, for a caller that read
  // the number and then ends with it after all.
  DosError OpenFailure(int code, Where where = Where::current()) const { return Failure(code, "open", where); }
  // Opens the existing file for reading and writing and holds a lock on all
  // of it until it is closed, waiting for a program that holds a conflicting
  // lock (error 5 once it has waited too long). The file locked is the one
  // the name leads to once the lock is had. With `wait`, its pause is what
  // the time between attempts is spent in.
  void ResetLocked(file_rules::Lock lock, LockWait* wait = nullptr, Where where = Where::current());
  // Creates the file, or empties the existing one, for reading and writing.
  void Rewrite(Where where = Where::current());
  // Starts a new version of the file, written aside under `temp_name` (empty:
  // a name of the process's own) beside it; Commit puts it in the file's
  // place in one step, with the old file's owner, group and permissions.
  void RewriteAside(std::string_view temp_name, Where where = Where::current());
  // Everything written reaches the disk, the file is closed, and the new
  // version takes the file's name. With `keep_if_appeared`, a file that was
  // missing when the new version was started and has appeared since (made
  // by another program) is kept and the new version dropped.
  // True when the new version took the name (false: another program's
  // file that appeared meanwhile was kept). `replaced` is this program's
  // own open copy of the file replaced, if any: a host that cannot rename
  // over an open file closes it just before the rename.
  bool Commit(bool keep_if_appeared = false, Where where = Where::current(), RecordFile* replaced = nullptr);

  // After RewriteAside: the new version takes the owner, group and
  // permissions of `other`, an open file, instead of the old file's.
  void TakeIdentityOf(const RecordFile& other, Where where = Where::current());
  // Every byte of this open file, a last part of a record too, as far as
  // its length at the open, into `copy` (open, and empty: a new version)
  // from its start; this file's position stays where it was.
  void CopyTo(RecordFile& copy, Where where = Where::current());

  // One record at the current position (short read 100, short write 101).
  // Reads end at the length the file had at its open (with what was written
  // since): whatever another program adds meanwhile is never read.
  void Read(std::span<std::uint8_t> record, Where where = Where::current());
  void Write(std::span<const std::uint8_t> record, Where where = Where::current());
  // To record n (from 0), even past the end.
  void Seek(long record, Where where = Where::current());
  // Whole records; a trailing part of a record does not count.
  long Size(Where where = Where::current()) const;
  // The length in bytes, a trailing part included.
  long long Bytes(Where where = Where::current()) const;
  // The position is at or past the end.
  bool Eof(Where where = Where::current()) const;
  // Cuts the file off at the current position.
  void Truncate(Where where = Where::current());
  // Everything written so far is on the disk.
  void Sync(Where where = Where::current());
  void Close(Where where = Where::current());

  // On the closed file: erase it, or give it a new name (which it then has).
  void Erase(Where where = Where::current());
  void Rename(std::string_view new_name, Where where = Where::current());

  bool IsOpen() const { return file_ != host::NoFile; }
  const std::string& Name() const { return name_; }
  // The two opens found the same file: not a new version put in its place
  // meanwhile (a file added to at its end is still the same).
  bool SameFileAs(const RecordFile& other) const {
    return volume_ == other.volume_ && id_ == other.id_;
  }

  // The longest the file can be, in bytes (0: no bound): an existing file
  // longer than that, whatever the disk holds of it, is refused at its open
  // with 100, before anything of it is read or copied.
  void Bound(long long largest, std::string what) {
    largest_ = largest;
    bound_what_ = std::move(what);
  }

 private:
  void Detach();
  int Open(int flags, file_rules::Lock lock, bool wait = false);
  void CheckOpen(const Where& where) const;
  void Flush(const Where& where);
  host::File FlushAndRelease(const Where& where);
  DosError Failure(int code, const char* operation, const Where& where) const;

  host::File file_ = host::NoFile;
  std::string name_;
  std::string host_path_;
  int record_size_;
  long long position_ = 0;  // in bytes
  long long size_ = 0;      // in bytes, with what the buffer still holds
  std::vector<std::uint8_t> buffer_;
  long long buffer_start_ = 0;  // file offset of buffer_[0]
  std::size_t buffer_length_ = 0;
  bool dirty_ = false;          // the buffer holds records not yet written
  bool lock_conflict_ = false;
  const char* reason_ = "";     // why the last open failed, in words
  std::string bound_reason_;    // the text reason_ points to after a refused length
  long long largest_ = 0;
  std::uint64_t volume_ = 0;    // which file the last open found
  std::uint64_t id_ = 0;
  std::string bound_what_;      // what the bound allows, in words: "32767 records"
  file_rules::Aside aside_;     // the new version being written, after RewriteAside
};

// A text file for writing. The empty name is the standard output (left open
// at closing), "LPT1" the printer. The printer gets every write at once; a
// disk file and the standard output are written through a buffer, which
// Flush and Close empty.
class TextFile {
 public:
  TextFile(Console& console, std::string name);
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();  // closes quietly

  // Creates the file, replacing one of that name. A disk file is written
  // aside and takes the old one's place at Close, in one step; a file
  // that is never closed in order leaves the old one as it was.
  void Rewrite(Where where = Where::current());
  // Before Rewrite: a disk file gets this host's text, as a redirected
  // standard output does (UTF-8, unless the host's text is code page 437),
  // not the bytes a DOS program wrote.
  void AsHostText() { host_text_ = true; }
  void Write(std::string_view text, Where where = Where::current());
  // A stored text (a song's title): it reaches no output as control bytes.
  // A byte below 32, or 127, shows as its glyph on the screen and as "?" in
  // a file, a redirected standard output or a printer that takes code page
  // 437 (the spooler, which takes UTF-8, gets the glyph).
  void WriteStored(std::string_view text, Where where = Where::current());
  void WriteNumber(long long value, Where where = Where::current());
  void WriteLine(std::string_view text = {}, Where where = Where::current());  // text, CR LF
  // What waits in the buffer goes out now (the standard output before a
  // pause, say).
  void Flush(Where where = Where::current());
  void Close(Where where = Where::current());

 private:
  enum class Kind { Closed, StandardOutput, Printer, File };
  void FlushFile(Where where);
  void FlushIfFull(Where where);  // once the buffer holds a block
  int WriteOut(host::File file);
  void Print(std::string_view text, bool stored, const Where& where);
  DosError PrinterFailure(int code, const Where& where) const;

  Console& console_;
  std::string name_;
  std::string host_path_;
  Kind kind_ = Kind::Closed;
  host::File file_ = host::NoFile;
  file_rules::Aside aside_;  // a disk file is written aside and replaces the old one at closing
  std::unique_ptr<Printer> printer_;
  std::string buffer_;
  // The standard output that is the console's own screen: where in the
  // buffer stored text put a byte that the screen would take as a control.
  std::vector<std::size_t> literal_;
  bool utf8_ = false;  // a redirected standard output gets UTF-8 text
  bool host_text_ = false;
};

// A file read from its start to its end a piece at a time, under the same
// rules as every file of ours (a regular file, no foreign link), so that its
// length never decides what is held in memory. The name "-" is the
// standard input.
class InputFile {
 public:
  explicit InputFile(std::string_view name, Where where = Where::current());
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // The next piece, at most `most` bytes: false at the end.
  bool Next(std::string& chunk, std::size_t most = 64 * 1024, Where where = Where::current());

 private:
  std::string name_;
  std::string host_path_;
  host::File file_ = host::NoFile;
  bool own_ = false;  // opened here (not the standard input)
};

// A file written a piece at a time through a buffer: aside, and put in the
// place of the old one by Commit; one that is not committed is dropped and
// the old one stays. The name "-" is the standard output.
class OutputFile {
 public:
  explicit OutputFile(std::string_view name, Where where = Where::current());
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void Write(std::string_view bytes, Where where = Where::current());
  void Commit(Where where = Where::current());

 private:
  static constexpr std::size_t kOutputBufferSize = 64 * 1024;
  void Flush(const Where& where);
  std::string name_;
  std::string host_path_;
  host::File file_ = host::NoFile;
  bool own_ = false;  // made here (not the standard output)
  file_rules::Aside aside_;
  std::string buffer_;
};

// A whole file written at once: aside, then in the place of the old one.
// The name "-" is the standard output.
void WriteWholeFile(std::string_view name, std::string_view bytes, Where where = Where::current());

// Erase and rename by name; the same checks as on a RecordFile.
void EraseFile(std::string_view name, Where where = Where::current());
void RenameFile(std::string_view old_name, std::string_view new_name, Where where = Where::current());
