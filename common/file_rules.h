#pragma once
// How a file of ours is opened, created, replaced and locked: the one place
// that says it. The programs run in a door folder that a less trusted account
// (the door's own) can write, and the sysop runs them there as root, so every
// file the programs read or write goes through these rules:
//
// - Links. A symbolic link at one of our names is followed only when it is
//   owned by the running user or by root, and so is every link of a chain.
//   Any other link is never read or written through: access denied (5).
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
// - Locking. A whole-file fcntl lock. A program that waits for one tries
//   again every LockRetryPauseMs for LockRetries attempts, then gives up
//   with 5. Once it holds the lock it checks that the name still leads to
//   the file it locked (a program that held it may have replaced it), and
//   opens the new file if not.
//
// The printer (MELO_LPT1) is the one name that may be a device or a pipe;
// it does not come through here.

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace file_rules {

inline constexpr int LockRetries = 200;
inline constexpr int LockRetryPauseMs = 50;

enum class Lock { None, Shared, Exclusive };

// Where a host path leads once trusted links are followed.
struct Target {
  int error = 0;        // 0, or the DOS error number: 5 for an untrusted link or a file that is not regular
  std::string path;     // the file's own path: the name, or the end of its chain of trusted links
  bool exists = false;  // a file stands at `path`; `info` is its lstat
  struct stat info {};
  const char* reason = "";  // why, in words, when refused
};
Target Follow(const std::string& host_path);

struct Opened {
  int fd = -1;
  int error = 0;               // 0 or the DOS error number
  bool lock_conflict = false;  // the error is 5 because another program holds a conflicting lock
  long long size = 0;          // in bytes, at the open
  const char* reason = "";     // why, in words, when more is known than the number says
};

// Why a host call failed, in words, when that says more than the DOS number
// it gives ("permission denied" for 5); empty otherwise.
const char* ReasonOfErrno(int err);

// Opens the file that a host path names. `access` is O_RDONLY, O_WRONLY or
// O_RDWR, with O_CREAT to create a missing file and O_TRUNC to empty it
// (only once every check has passed). With a lock, `wait` says whether to
// wait for a program that holds a conflicting one.
Opened Open(const std::string& host_path, int access, Lock lock = Lock::None, bool wait = false);

// A new version of a file, written aside and put in its place in one step.
class Aside {
 public:
  Aside() = default;
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
  ~Aside() { Abandon(); }

  // Creates the temporary file for a new version of the file at `host_path`
  // and gives its descriptor. `temp_name` is the program's own fixed name
  // for it (matched without regard to letter case); empty, a name of this
  // process's own is made from the file's name. Returns 0 or the DOS number.
  int Begin(const std::string& host_path, std::string_view temp_name, int& fd);
  // Puts the new version in the file's place and closes `fd` in any case.
  // With `keep_if_appeared`, a file that was missing at Begin and appeared
  // since (another program made it) is kept and the new version dropped.
  // Returns 0 or the DOS number.
  int Commit(int fd, bool keep_if_appeared = false);
  // Gives the new version up: a temporary file of this process's own name is
  // removed; the program's fixed name stays for the sysop to look at.
  void Abandon();

  bool Active() const { return active_; }
  // Why the last Begin or Commit failed, in words; empty if the number says it.
  const char* Reason() const { return reason_; }
  const std::string& TargetPath() const { return target_.path; }

 private:
  const char* reason_ = "";
  Target target_;
  std::string temp_;
  bool own_name_ = false;
  bool active_ = false;
};

}  // namespace file_rules
