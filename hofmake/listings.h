// SPDX-License-Identifier: MIT
#pragma once
// The two Hall of Fame listings: HOF.ANS with ANSI colour sequences, and
// HOF.ASC in plain text, the players in rank order.

#include "console.h"
#include "players.h"

// Writes HOF.ANS, replacing an older one; capitalises the names between its
// header and its player lines.
void WriteAnsiListing(Console& console, PlayerTable& table, int count);

// Writes HOF.ASC, replacing an older one.
void WriteAsciiListing(Console& console, const PlayerTable& table, int count);
