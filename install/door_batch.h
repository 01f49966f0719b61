// SPDX-License-Identifier: MIT
#pragma once
// The batch file with which the BBS starts the door: to the door directory,
// the door ("Melo", with the node number when there are several nodes), and
// back to the BBS or node directory.

#include <string_view>

#include "console.h"
#include "dos_files.h"
#include "questionnaire.h"

// Writes BatchName.BAT into the BBS directory, replacing a file of that
// name, then completes the progress line with "Done.".
void WriteDoorBatch(Console& console, const InstallAnswers& answers);

// The two lines that take the command interpreter to `dir`: its first three
// characters (the drive, as "D:\"), then "CD\" and the rest.
void WriteLocationLines(TextFile& file, std::string_view dir);
