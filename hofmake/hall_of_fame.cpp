// SPDX-License-Identifier: MIT
#include "hall_of_fame.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "dos_error.h"
#include "file_rules.h"

#include "listings.h"
#include "players.h"
#include "ranking.h"

namespace {

// A listing in the door folder that is a link the rules do not follow: the
// sysop's way to the BBS's folder is to publish to it.
[[noreturn]] void WithPublishHint(const DosError& error) {
  DosError told = error;
  const bool link = error.Reason() == file_rules::LinkInOpenFolder || error.Reason() == file_rules::ForeignLink;
  // Both tests must hold before the hint is added. Any other error goes on as a plain copy, so its
  // code and reason reach the caller unchanged.
  if (error.Code() == dos::AccessDenied && link) {
    told.Because(error.Reason() + "; to put the listings in another folder (the BBS's text folder), run "
                 "hofmake --publish DIR, or set MELO_HOF_DIR=DIR, and remove the link");
  }
  throw told;
}

}  // namespace

std::string PublishFolder(const char* given) {
  // Only null falls through to the setting. An empty string given here would win over MELO_HOF_DIR
  // and mean no publishing.
  if (given != nullptr) return given;
  const char* setting = std::getenv("MELO_HOF_DIR");
  return setting != nullptr ? setting : "";
}

void RunHofmake(Console& console, const std::string& publish_folder, bool web_page) {
  console.ClearScreen();
  console.WriteLine("MelodromeDoor 2.11 Cumulative Hall of Fame List Creator");
  console.Write("Max Players allowed: ");
  console.WriteNumber(MaxPlayers);
  console.WriteLine();
  console.Write("Creating HOF.ANS & HOF.ASC...");
  auto table = std::make_unique<PlayerTable>();
  LoadPlayers(console, *table);
  // Ranks all of them, not just the number listed, so the cut to the listed count drops the lowest
  // ranks and not the last records loaded.
  RankPlayers(*table, table->Count);
  // Every player is ranked; the listings hold the best 1500.
  const int listed = std::min(table->Count, MaxPlayers);
  if (table->Count > MaxPlayers) {
    // With 1503 players the note ends "3 were left out", with 1501 "1 was left out".
    console.AddClosingNote("PLAYER.MDR holds " + std::to_string(table->Count) +
                           " players, all ranked; the listings show the best " +
                           std::to_string(MaxPlayers) + ", " + std::to_string(table->Count - MaxPlayers) +
                           (table->Count - MaxPlayers == 1 ? " was left out" : " were left out"));
  }
  std::string ansi;
  std::string ascii;
  std::string web;
  try {
    // Must come before the plain listing: it capitalises the names in the shared table, which the
    // plain listing only reads. The web page is built from the bytes returned here.
    ansi = WriteAnsiListing(console, *table, listed);
    ascii = WriteAsciiListing(console, *table, listed);
    if (web_page) web = WriteWebListing(console, ansi);
  } catch (const DosError& error) {
    WithPublishHint(error);
  }
  // Starts only once the local listings are closed. It stands outside the try, so a failure in the
  // publish folder doesn't get advice to use --publish.
  if (!publish_folder.empty()) {
    PublishListing(console, publish_folder, "HOF.ANS", ansi);
    PublishListing(console, publish_folder, "HOF.ASC", ascii);
    if (web_page) PublishListing(console, publish_folder, "HOF.HTM", web);
  }
  console.WriteLine("Done.");
}
