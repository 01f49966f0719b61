// SPDX-License-Identifier: MIT
#pragma once
// Reading a line at the console the way DOS does for a program: typed
// characters are echoed, a few control keys edit the line, and the last line
// entered can be recalled piece by piece.

#include <string>

#include "console.h"

// Longest line the input keeps; further characters are ignored.
inline constexpr int MaxInputLine = 126;

// Reads up to Enter and returns the first `capacity` characters typed. The
// whole line is kept as the console's last line.
//   Backspace, Ctrl-S   erase one character    Esc, Ctrl-A   erase the line
//   Ctrl-D              recall one character   Ctrl-F        recall the rest
std::string ReadLine(Console& console, int capacity);
