// SPDX-License-Identifier: MIT
#include "hall_of_fame.h"

#include <algorithm>
#include <memory>
#include <string>

#include "listings.h"
#include "players.h"
#include "ranking.h"

// Loads the players, ranks them and writes both listings from one shared table, reporting progress
// on the console. The steps depend on each other: loading sets Count, ranking puts the best
// players in the first slots, and the listings print slots 1 to listed as they stand.
void RunHofmake(Console& console) {
  console.ClearScreen();
  console.WriteLine("MelodromeDoor 2.11 Cumulative Hall of Fame List Creator");
  console.Write("Max Players allowed: ");
  console.WriteNumber(MaxPlayers);
  console.WriteLine();
  console.Write("Creating HOF.ANS & HOF.ASC...");
  auto table = std::make_unique<PlayerTable>();
  LoadPlayers(console, *table);
  RankPlayers(*table, table->Count);
  // Every player is ranked; the listings hold the best 1500.
  const int listed = std::min(table->Count, MaxPlayers);
  // With 1502 players loaded, listed is 1500 and the note reports 2 left out.
  if (table->Count > MaxPlayers) {
    console.AddClosingNote("PLAYER.MDR holds " + std::to_string(table->Count) +
                           " players, all ranked; the listings show the best " +
                           std::to_string(MaxPlayers) + ", " + std::to_string(table->Count - MaxPlayers) +
                           " were left out");
  }
  // This one goes first because it capitalises the names in the table itself; the ASCII listing
  // takes the table as const and prints them in that form.
  WriteAnsiListing(console, *table, listed);
  WriteAsciiListing(console, *table, listed);
  console.WriteLine("Done.");
}
