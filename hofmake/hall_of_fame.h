// SPDX-License-Identifier: MIT
#pragma once

#include "console.h"

// The whole creator: loads PLAYER.MDR, ranks the players and writes HOF.ANS
// and HOF.ASC into the current directory. Waits for no key.
void RunHofmake(Console& console);
