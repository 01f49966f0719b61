// SPDX-License-Identifier: MIT
#pragma once
// A seam in the file services for tests: from the moment it is armed, the
// Nth read, write, rename, sync, folder read or folder sync fails with a
// chosen errno, as a failing disk would make it fail. Nothing arms it in the programs
// themselves; a test arms it, runs a flow and checks what the flow left
// behind.

// SyncFolder: the sync of a folder after a rename in it.
enum class FileCall { Read, Write, Rename, Sync, ListFolder, Close, SyncFolder };

// The nth call of that kind from now on (counted from 1) fails with `error`.
void ArmFileFault(FileCall call, int nth, int error);
// No more faults; the counts start again from 0.
void DisarmFileFaults();
// How many calls of that kind were made since the last arming or disarming.
int FileCallCount(FileCall call);

// The file services ask before each real call: true means fail it, with
// errno set to the chosen error.
bool FileFaultNow(FileCall call);
