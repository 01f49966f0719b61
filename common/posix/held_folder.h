// SPDX-License-Identifier: MIT
#pragma once
// The folder that relative host paths start from (host::HoldCurrentFolder):
// every call on a name goes through the *at form with it, so that a run
// reaches its files through the folder it holds, never through a path
// looked up again.

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "file_rules.h"

// The held folder, or AT_FDCWD while none is held (the unit tests, which
// move between folders of their own).
int HeldFolder();
bool FolderHeld();
// The current directory changed to the folder `fd` holds: it is held from
// now on (the descriptor is taken over). Only while one is held.
void ReplaceHeldFolder(int fd);

// How a folder is held: for going through only, without the right to read
// it where the host has that, else for reading.
#ifdef O_PATH
inline constexpr int kHoldFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int kHoldFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A file or device belongs to the running user or to root.
bool TrustedOwner(unsigned owner);

// Whether an account other than the running user and root can put another
// entry in the place of one of `entry_owner`'s in the folder `folder` (its
// stat): a folder that such an account owns or that its group or everyone
// may write, unless it is a sticky folder of the running user or root and
// the entry belongs to the running user or to the folder's owner, which
// nobody else may then rename or remove.
bool ReplaceableByOthers(const struct stat& folder, unsigned entry_owner);

// What is made of a symbolic link found in a folder. A link of anyone but
// the running user and root is never followed. Nor is any link in a folder
// that another account can write: that account chooses what its names
// hold, and can move a link of root's own to another of our names. In a
// sticky folder of the running user or root, the kernel's rule for such
// folders holds: a link of the running user or of the folder's owner.
enum class LinkVerdict { Followed, ForeignOwner, OpenFolder };
LinkVerdict JudgeLink(const struct stat& folder, const struct stat& link);

// The words for a link that is not followed.
inline constexpr const char* kForeignLink = file_rules::ForeignLink;
inline const char* LinkRefusal(LinkVerdict verdict) {
  return verdict == LinkVerdict::OpenFolder ? file_rules::LinkInOpenFolder : kForeignLink;
}

// What stands at `name` in the folder `dir`: its own entry (a link is not
// followed) into `info`, and for a link, when `target` is given, what it
// holds. Both come from one descriptor of the entry itself where the host
// can open a link as such (O_PATH), so that a link swapped in between can
// never pair one link's owner with another's target. 0, or the errno
// (EACCES when the link changed under our feet).
int LookAtEntry(int dir, const std::string& name, struct stat& info, std::string* target);

// The longest chain of links followed, as the kernel itself has it.
inline constexpr int kMaxLinks = 40;

// The folder a path names, reached one folder at a time from `start` (or
// from the root, for an absolute path), no link on the way followed but the
// ones JudgeLink follows, whose targets are reached by the same rules.
// On success `fd` holds the folder (kHoldFolderFlags); else -1, `err` is
// the errno and `refused` the link not followed, when that was the cause,
// with `verdict` saying why. `replaceable` tells whether some step of the
// way was an entry that another account could have replaced (a folder it
// can write): the folder reached is then not for certain the one the path
// named a moment before.
struct WalkedFolder {
  int fd = -1;
  int err = 0;
  std::string refused;
  LinkVerdict verdict = LinkVerdict::Followed;
  bool replaceable = false;
};
WalkedFolder WalkToFolder(int start, const std::string& path);
WalkedFolder WalkToFolder(int start, const std::string& path, int& links);

// The folder `folder` holds, with what was renamed in it, reaches the disk:
// by its own descriptor, or where it may be written but not read, its
// whole file system through `file_in_it` (an open file in it, or -1).
// 0, or the errno.
int SyncFolder(int folder, int file_in_it);
