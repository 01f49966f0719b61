#include "ranking.h"

#include <utility>

#include "text.h"

void SwapEntries(PlayerTable& table, int i, int j) {
  std::swap(table.Slots[static_cast<std::size_t>(i)], table.Slots[static_cast<std::size_t>(j)]);
}

void RankPlayers(PlayerTable& table, int count) {
  for (int i = 1; i < count; ++i) {
    for (int j = i + 1; j <= count; ++j) {
      if (table.Slots[static_cast<std::size_t>(i)].Score < table.Slots[static_cast<std::size_t>(j)].Score) {
        SwapEntries(table, i, j);
      }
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
