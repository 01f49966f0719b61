// SPDX-License-Identifier: MIT
#pragma once
// The song file utility's main menu and its key loop.

#include "console.h"

// Clears the screen and writes the menu from the top-left corner.
void ShowMainMenu(Console& console);

// The whole utility: the menu, then one operation per key until "4".
void RunMelodata(Console& console);
