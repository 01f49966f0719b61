// SPDX-License-Identifier: MIT
#pragma once
// How a file of ours is opened, created, replaced and locked: the one place
// that says it. The programs run in a door folder that a less trusted account
// (the door's own) can write, and the sysop runs them there as root, so every
// file the programs read or write goes through these rules:
//
// - Links. A symbolic link at one of our names, or among the folders on a
//   name's way, is followed only when it is owned by the running user or by
//   root and stands in a folder that no other account can write (in a
//   sticky folder of the running user or root: a link of the running user
//   or of the folder's owner). In a folder the door's account can write,
//   that account chooses what each name holds, and could move a link of
//   root's own to another of our names; so there no link is followed,
//   whoever owns it. The same holds for every link of a chain, and a link's
//   owner and target are read from one descriptor of the link. Any other
//   link is never read or written through: access denied (5).
// - Only regular files. A folder, FIFO, socket or device at the name is
//   access denied at once; nothing is opened in a way that can block.
// - What was opened is checked, not only the name: the file itself is opened
//   without following a link, then checked with fstat. A regular file with
//   more than one hard link counts as an untrusted link unless it belongs to
//   the running user or root, and always when the running user is root
//   (anyone may be able to link a file of root's).
// - Replacing. A new version is written aside: a temporary file created new
//   (exclusive create, no link followed, whatever stood at its name removed
//   first) beside the file it replaces, beside a trusted link's target, so
//   that the link stays and the rename stays on one file system. It takes
//   the old file's owner, group and permission bits (as far as the running
//   user may set them; it is readable by nobody else until then), reaches
//   the disk, and is renamed over the old file.
//   At every moment the name holds the old content or the new one.
// - Locking. A whole-file fcntl lock; on Windows the DOS sharing modes, and
//   LockFileEx on a byte past any data between our own programs. A program that waits for one tries
//   again every LockRetryPauseMs for LockRetries attempts, then gives up
//   with 5. Once it holds the lock it checks that the name still leads to
//   the file it locked (a program that held it may have replaced it), and
//   opens the new file if not.
//
// - Folders. A relative path is reached through the run's held folder
//   (host::HoldCurrentFolder), never through the current folder's name, and
//   a new version is made and renamed in the one folder held open for it.
//
// The printer file (MELO_LPT1) comes through here too, with Device and
// Append: it may also be a character device or a FIFO, when that belongs to
// the running user or root, opened without blocking (a FIFO that no program
// reads is refused at once), and a file is added to.

#include <cstdint>
#include <string>
#include <string_view>

#include "host.h"

namespace file_rules {

inline constexpr int LockRetries = 200;

// Why a link was not followed: another user's, or any in a folder that
// another user can write.
inline constexpr const char* ForeignLink = "a symbolic link that belongs to another user; it is not followed";
inline constexpr const char* LinkInOpenFolder =
    "a symbolic link in a folder that another user can write; it is not followed, whoever owns it";
inline constexpr int LockRetryPauseMs = 50;

enum class Lock { None, Shared, Exclusive };

// How a file is opened: one of the three access modes, and the flags.
inline constexpr int ReadOnly = 0;
inline constexpr int WriteOnly = 1;
inline constexpr int ReadWrite = 2;
inline constexpr int AccessMask = 3;
inline constexpr int Create = 0x100;    // a missing file is created
inline constexpr int Truncate = 0x200;  // emptied, once every check has passed
inline constexpr int Append = 0x400;    // every write goes at the end
inline constexpr int Device = 0x800;    // a device or FIFO of the running user or root is taken too

// What a replaced file was: its identity and what the new version takes
// over, on POSIX its owner, group and permission bits, on Windows its
// attributes (in `mode`).
struct Identity {
  std::uint64_t volume = 0;
  std::uint64_t id = 0;
  unsigned owner = 0;
  unsigned group = 0;
  unsigned mode = 0;
};

struct Opened {
  host::File file = host::NoFile;
  int error = 0;               // 0 or the DOS error number
  bool lock_conflict = false;  // the error is 5 because another program holds a conflicting lock (or sharing)
  long long size = 0;          // in bytes, at the open
  bool device = false;         // with Device: a device or FIFO was opened, not a file
  bool created = false;        // with Create: the file was not there and was made
  std::uint64_t volume = 0;    // with `id`, which file was opened: a new
  std::uint64_t id = 0;        // version that took the name is another
  const char* reason = "";     // why, in words, when more is known than the number says
};

// Opens the file that a host path names. `access` is ReadOnly, WriteOnly or
// ReadWrite, with Create and Truncate. With a lock, `wait` says whether to
// wait for a program that holds a conflicting one.
Opened Open(const std::string& host_path, int access, Lock lock = Lock::None, bool wait = false);

// The folder that holds the file at `host_path` (open as `file`) reaches
// the disk, with the file's name in it: for a file that an open with
// Create made. 0, or the DOS number.
int SyncFolderOf(const std::string& host_path, host::File file);

// A new version of a file, written aside and put in its place in one step.
class Aside {
 public:
  Aside() = default;
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
  ~Aside() { Abandon(); }

  // Creates the temporary file for a new version of the file at `host_path`
  // and gives it open. `temp_name` is the program's own fixed name
  // for it (matched without regard to letter case); empty, a name of this
  // process's own is made from the file's name. Returns 0 or the DOS number.
  int Begin(const std::string& host_path, std::string_view temp_name, host::File& file);
  // Puts the new version in the file's place and closes `file` in any case.
  // With `keep_if_appeared`, a file that was missing at Begin and appeared
  // since (another program made it) is kept and the new version dropped.
  // `held` is the caller's own open handle on the file replaced, if any: a
  // host that cannot rename over an open file (Windows without POSIX
  // renames, Wine) closes it, and sets it to NoFile, just before the
  // rename. Returns 0 or the DOS number.
  int Commit(host::File file, bool keep_if_appeared = false, host::File* held = nullptr);
  // Gives the new version up: the temporary file is removed, whatever its
  // name, so that a copy cut short leaves the disk as it was found.
  void Abandon();
  // After Begin: the new version takes the owner, group and permissions (on
  // Windows the permissions and attributes) of the existing file at
  // `host_path` instead of those of the file it replaces: a copy of one
  // file kept under another name. Returns 0 or the DOS number.
  int TakeIdentityFrom(const std::string& host_path);

  bool Active() const { return active_; }
  // After a Commit with `keep_if_appeared`: the file that appeared was kept.
  bool KeptTheOther() const { return kept_other_; }
  // Why the last Begin or Commit failed, in words; empty if the number says it.
  const char* Reason() const { return reason_; }
  const std::string& TargetPath() const { return target_path_; }

 private:
  const char* reason_ = "";
  std::string reason_text_;  // where reason_ points when the words are made for the case
  std::string target_path_;  // the file replaced: the name, or the end of its trusted links
  bool target_exists_ = false;
  Identity old_;             // what it was, when it exists
  bool like_given_ = false;  // TakeIdentityFrom: `like_` (and `like_path_`) instead
  Identity like_;
  std::string like_path_;
  std::string temp_;
  bool own_name_ = false;
  bool active_ = false;
  bool kept_other_ = false;
  // On POSIX: the folder both names lie in, held from Begin to the end, and
  // the two names in it.
  void Release();
  host::File folder_ = host::NoFile;
  std::string temp_name_;
  std::string target_name_;
};

}  // namespace file_rules
