// SPDX-License-Identifier: MIT
#pragma once

#include "console.h"

#include <string>

// The whole creator: loads PLAYER.MDR, ranks the players and writes HOF.ANS
// and HOF.ASC into the current directory, with `web_page` HOF.HTM too, and
// with a `publish_folder` the same listings into that folder as well.
// Waits for no key.
void RunHofmake(Console& console, const std::string& publish_folder, bool web_page = false);

// The folder the listings are published to: --publish DIR, else the
// setting MELO_HOF_DIR, else none (empty).
std::string PublishFolder(const char* given);
