// SPDX-License-Identifier: MIT
#include "ranking.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "exchange_order.h"
#include "text.h"

void SwapEntries(PlayerTable& table, int i, int j) {
  std::swap(table.Slots[static_cast<std::size_t>(i)], table.Slots[static_cast<std::size_t>(j)]);
}

// The exchange sort's order, equal scores included, worked out in
// O(n log n) and carried out by exchanges along the permutation's cycles.
void RankPlayers(PlayerTable& table, int count) {
  if (count < 2) return;
  const auto n = static_cast<std::size_t>(count);
  const std::vector<std::uint32_t> order = ExchangeSortOrder(n, [&](std::uint32_t a, std::uint32_t b) {
    return table.Slots[a + 1].Score > table.Slots[b + 1].Score;
  });
  // Where each entry goes; then along each cycle, the entry at k is sent to
  // its place, and the one found there comes to k, until k holds its own.
  std::vector<std::uint32_t> goes_to(n);
  for (std::size_t k = 0; k < n; ++k) goes_to[order[k]] = static_cast<std::uint32_t>(k);
  for (std::size_t k = 0; k < n; ++k) {
    while (goes_to[k] != k) {
      const std::size_t to = goes_to[k];
      SwapEntries(table, static_cast<int>(k + 1), static_cast<int>(to + 1));
      std::swap(goes_to[k], goes_to[to]);
    }
  }
}

void CapitaliseNames(PlayerTable& table, int count) {
  for (int k = 1; k <= count; ++k) {
    ShortString<35>& name = table.Slots[static_cast<std::size_t>(k)].Name;
    const int length = name.length;
    char* c = name.chars;  // c[p - 1] is character p
    if (length >= 1) c[0] = UpCase(c[0]);
    for (int p = 2; p <= length; ++p) {
      if (c[p - 1] == ' ') {
        if (p == length) break;
        c[p] = UpCase(c[p]);
        ++p;  // the character just raised is passed over
      } else if (c[p - 1] >= 'A' && c[p - 1] <= 'Z') {
        c[p - 1] = static_cast<char>(c[p - 1] + 32);
      }
    }
  }
}
