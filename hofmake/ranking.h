// SPDX-License-Identifier: MIT
#pragma once
// Two passes over the loaded players: ranking by score and bringing the
// names into one letter case form.

#include "players.h"

// Exchanges slots i and j, name, score and games together.
void SwapEntries(PlayerTable& table, int i, int j);

// Orders slots 1 to count by score, highest first, as this exchange sort
// does (equal scores included), in O(n log n):
//   for i in 1..count-1: for j in i+1..count: if score(i) < score(j): swap
void RankPlayers(PlayerTable& table, int count);

// An upper-case letter at the start and after a blank, lower case elsewhere;
// after two blanks the second is passed over, so the letter behind it is
// lowered like any inner one.
void CapitaliseNames(PlayerTable& table, int count);
