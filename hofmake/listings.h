// SPDX-License-Identifier: MIT
#pragma once
// The two Hall of Fame listings: HOF.ANS with ANSI colour sequences, and
// HOF.ASC in plain text, the players in rank order.

#include "console.h"
#include "players.h"

#include <string>
#include <string_view>

// Writes HOF.ANS, replacing an older one; capitalises the names between its
// header and its player lines. Gives back the bytes written.
std::string WriteAnsiListing(Console& console, PlayerTable& table, int count);

// Writes HOF.ASC, replacing an older one. Gives back the bytes written.
std::string WriteAsciiListing(Console& console, const PlayerTable& table, int count);

// Writes HOF.HTM, replacing an older one: HOF.ANS's `ansi` bytes as a web
// page that shows what an 80-column ANSI terminal shows of them. Gives
// back the bytes written.
std::string WriteWebListing(Console& console, std::string_view ansi);

// A listing's bytes, as written into the door folder, also into `folder`
// (the sysop's, where the BBS shows them): written aside and put in place
// there under the same rules.
void PublishListing(Console& console, const std::string& folder, const char* name, std::string_view bytes);
