// SPDX-License-Identifier: MIT
#pragma once
// The installer's title screen with its menu, and the whole installer.

#include "console.h"

// Draws the title screen and menu from the cursor on (rows 1 to 16 of a
// cleared screen) and returns 'F' or 'E', read without echo.
char ShowInstallMenu(Console& console);

// The menu until the sysop leaves with E, or runs the questionnaire and,
// once it is recorded, writes the configuration files and the batch file
// and ends at the next key.
void RunInstall(Console& console);
