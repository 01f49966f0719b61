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
// O(n log n) and carried out by exchanges in place.
void RankPlayers(PlayerTable& table, int count) {
  if (count < 2) return;
  const auto n = static_cast<std::size_t>(count);
  const std::vector<std::uint32_t> order = ExchangeSortOrder(n, [&](std::uint32_t a, std::uint32_t b) {
    return table.Slots[a + 1].Score > table.Slots[b + 1].Score;
  });
  ApplyOrder(order, [&](std::size_t a, std::size_t b) {
    SwapEntries(table, static_cast<int>(a + 1), static_cast<int>(b + 1));
  });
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
