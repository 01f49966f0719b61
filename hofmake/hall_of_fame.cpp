#include "hall_of_fame.h"

#include <memory>

#include "listings.h"
#include "players.h"
#include "ranking.h"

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
  WriteAnsiListing(console, *table, table->Count);
  WriteAsciiListing(console, *table, table->Count);
  console.WriteLine("Done.");
}
