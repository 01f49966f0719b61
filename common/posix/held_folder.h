#pragma once
// The folder that relative host paths start from (host::HoldCurrentFolder):
// every call on a name goes through the *at form with it, so that a run
// reaches its files through the folder it holds, never through a path
// looked up again.

#include <fcntl.h>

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
