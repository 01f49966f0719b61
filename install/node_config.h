// SPDX-License-Identifier: MIT
#pragma once
// The door's configuration files, one a node, in the door directory: the
// drop file's directory and name, the limits, the names and the paths of
// the two top-score lists, nine lines each.

#include <string_view>

#include "console.h"
#include "questionnaire.h"
#include "short_string.h"

// The name of node n's configuration file: "MELO.CFG" for a single node,
// else "MELO1.CFG" to "MELO4.CFG". The summary shows what is written.
std::string ConfigFileName(int node, int node_count);

// The batch file's name: the typed name and ".BAT".
std::string BatchFileName(const InstallAnswers& answers);

// Starts the progress line on the cleared screen and writes MELO.CFG (one
// node) or MELO1.CFG to MELOn.CFG, replacing files of those names.
void WriteNodeConfigs(Console& console, const InstallAnswers& answers);

// The path of file `name` in directory `dir`. A DOS directory is joined with
// a backslash and the path cut at 80 characters, as DOS holds it. A host
// directory ("/srv/bbs") takes "/", since a backslash is an ordinary
// character in host names, and is not cut: host paths are often longer, and
// a cut one would name another file.
std::string PathInDirectory(std::string_view dir, std::string_view name);
