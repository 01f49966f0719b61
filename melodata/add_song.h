// SPDX-License-Identifier: MIT
#pragma once

#include "console.h"

// Asks for a new song's level, clue, title and lyrics and appends it to
// SONGS.DAT as the next song, creating the file first when there is none.
void AddSong(Console& console);
