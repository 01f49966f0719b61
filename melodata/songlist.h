// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "short_string.h"

// Lists every song of SONGS.DAT in numeric or alphabetical order, on the
// screen a page at a time or on the printer, with the count of each level.
void PrintSonglist(Console& console);

// The same list for a script, with no question and no pause: as the printer
// gets it, in this host's text, to the file `list_name` ("-": the standard
// output). SONGS.DAT is only read.
void ListSongs(Console& console, bool alphabetical, const std::string& list_name);

// One entry of the alphabetical order: a song number and its title as
// stored (scrambled), seen where it is kept: the text outlives the entry.
struct OrderEntry {
  std::int16_t Number = 0;
  std::string_view Title;
};

// Orders entries 1 to size-1 (entry 0 is unused) exactly as this exchange
// sort does:
//   for i in 1..n: for j in i+1..n: if title(i) > title(j): swap(i, j)
// Equal titles end up in the order that sequence of swaps gives, which need
// not be their file order.
void SortOrderTable(std::vector<OrderEntry>& table);

// The exchange sort itself, step by step on the titles: slow, for checking.
void ExchangeSortOrderTable(std::vector<OrderEntry>& table);
