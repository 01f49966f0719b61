// SPDX-License-Identifier: MIT
#pragma once

#include "console.h"

// Asks for a song number and a confirmation, then rewrites SONGS.DAT
// without that song, the later songs numbered down by one.
void DeleteSong(Console& console);
