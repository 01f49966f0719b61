// SPDX-License-Identifier: MIT
#pragma once
// The folder that relative host paths start from (host::HoldCurrentFolder):
// every call on a name goes through the *at form with it, so that a run
// reaches its files through the folder it holds, never through a path
// looked up again.

#include <fcntl.h>

#include <string>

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

// A link belongs to the running user or to root: only then is it followed.
bool TrustedOwner(unsigned owner);

// What the link `name` in the folder `dir` holds, `size` long as its lstat
// said: 0, or the errno (EACCES when it changed under our feet).
int ReadLinkAt(int dir, const std::string& name, long long size, std::string& target);

// The longest chain of links followed, as the kernel itself has it.
inline constexpr int kMaxLinks = 40;

// The folder a path names, reached one folder at a time from `start` (or
// from the root, for an absolute path), no link on the way followed but one
// of the running user or root, whose target is reached by the same rules.
// On success `fd` holds the folder (kHoldFolderFlags); else -1, `err` is
// the errno and `refused` the link not followed, when that was the cause.
struct WalkedFolder {
  int fd = -1;
  int err = 0;
  std::string refused;
};
WalkedFolder WalkToFolder(int start, const std::string& path);
WalkedFolder WalkToFolder(int start, const std::string& path, int& links);
