// SPDX-License-Identifier: MIT
#pragma once
// DOS names and paths on the host's file system. On Windows drive letters,
// folders and the disk that ignores letter case are the host's own, and a
// MELO_DRIVE_<letter> that is set still maps its drive; on POSIX:
//
// Names are matched without regard to letter case: "Songs.dat" finds an
// existing "SONGS.DAT" or "songs.dat"; a name that matches nothing is used as
// written. Backslash separates components ("/" does too, except at the start).
// A drive letter, in either case, maps to a host folder through the
// environment variable MELO_DRIVE_<upper-case letter>, read at every call (a
// relative value is taken from the current directory); a letter with no
// mapping, or an empty one, is an invalid drive. A path that starts with "/"
// is a host path and is taken as it is (its components are still matched
// case-insensitively, and ".." is left to the file system). A path that
// starts with a backslash starts at the root of the current drive: the mapped
// drive that holds the current directory, else the host root.
//
// The current drive: mapped folders may nest, so the current directory may
// lie in several; the deepest mapping is the current drive (on a tie, the
// earlier letter). "D:NAME" is relative to the current directory whenever
// that lies in D's folder, else to D's root.
//
// In DOS paths "." and ".." fold lexically and never climb above the root of
// the drive (or of the host); a trailing backslash is ignored.

#include <string>
#include <string_view>

#include "host.h"

struct HostPath {
  int error = 0;      // 0, or the DOS error number (15 for an unmapped drive)
  std::string path;   // the host path, when error is 0
};

// Whether a path is in the Windows device namespace ("\\?\C:\BBS",
// "\\.\PIPE\X", with either slash): no DOS program can name a file
// so, and the programs' files are reached by drive paths alone, so on
// Windows such a path names nothing (3).
bool IsDeviceNamespacePath(std::string_view path);

// The host path that a DOS or host path names. Every component that exists
// is matched case-insensitively (an exact match wins); the components that do
// not exist are kept as written, so creating a new file gives it the name as
// written and never a second entry that differs only in case. Where several
// entries differ only in case, the first in byte order is taken. An empty
// path is the current directory.
HostPath ResolvePath(std::string_view path);

// A host path as a message shows it: one relative to the held folder
// (which is the current directory) with that folder's path before it.
std::string ShownHostPath(const std::string& host_path);

// Where the last component of a path starts (after its folder, or its
// drive prefix).
std::size_t NameStart(std::string_view path);

// The current directory: "D:\BBS\MELO" (drive letter, colon, backslash, path)
// when it lies in a mapped drive (the current drive, above), else the host
// path; empty when the host cannot tell (the folder was removed).
std::string GetCurrentDir();

// Selects the drive of a drive prefix (15 if unmapped), then the path
// (3 if missing). "D:" alone goes to drive D: it stays where it is when the
// current directory already lies in D, else it goes to D's root. An empty
// path succeeds without change. Returns 0 or the DOS error number.
int ChangeDir(std::string_view path);

// Searches for `pattern` (a DOS path whose last component may hold * and ?).
// * matches any run of characters and ? exactly one, letters in either case;
// there is no 8.3 rule, so "*.*" needs a dot. Hidden (dot) entries count,
// "." and ".." never; of several matches the first in byte order is found.
// Attribute 63 finds every kind of entry; other masks are treated alike, as
// the programs only ask for 63. On success sets `name` to the entry's name as
// it stands on disk and returns 0; when nothing matches returns 18 (or the
// error of a folder that cannot be read, or 15) and leaves `name` unchanged.
int FindFirst(std::string_view pattern, int attr, std::string& name);

// The current directory held as an open handle (on Windows as its whole
// path), to go back to it however long its path is (a text of it cut short
// would lose the way back).
class SavedDirectory {
 public:
  SavedDirectory();
  SavedDirectory(const SavedDirectory&) = delete;
  SavedDirectory& operator=(const SavedDirectory&) = delete;
  ~SavedDirectory();

  // Makes the held directory current again: 0 or the DOS error number.
  int Restore() const;

 private:
  host::File handle_ = host::NoFile;
  std::string path_;
  int open_error_ = 0;  // why the directory could not be held, if it could not
};
