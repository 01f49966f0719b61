// SPDX-License-Identifier: MIT
#pragma once
// The order in which this exchange sort leaves a table, worked out without
// running it:
//   for i in 0..n-2: for j in i+1..n-1: if before(item j, item i): swap(i, j)
// The items end up sorted; what the sort decides is the order among equal
// items, which need not be the order they came in.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

// From the places 0 to n-1 sorted stably by key (`by_key`), and the start of
// each run of equal keys in it (`group_start`, with n added at the end),
// the places in the exchange sort's order: element k is the place, as given,
// of the item the sort leaves at place k. O(n log n).
std::vector<std::uint32_t> ExchangeSortOrderOfGroups(const std::vector<std::uint32_t>& by_key,
                                                     const std::vector<std::size_t>& group_start);

// The same from the items themselves: `before(a, b)` is a strict weak order
// on the places as given.
template <class Before>
std::vector<std::uint32_t> ExchangeSortOrder(std::size_t n, Before before) {
  std::vector<std::uint32_t> by_key(n);
  std::iota(by_key.begin(), by_key.end(), 0u);
  std::stable_sort(by_key.begin(), by_key.end(), before);
  std::vector<std::size_t> group_start;
  for (std::size_t k = 0; k < n; ++k) {
    if (k == 0 || before(by_key[k - 1], by_key[k])) group_start.push_back(k);
  }
  group_start.push_back(n);
  return ExchangeSortOrderOfGroups(by_key, group_start);
}

// Puts the items in that order in place, with `swap(a, b)` exchanging the
// items at places a and b (from 0): along each cycle of the order, the item
// at a place is sent to where it goes, and the one found there comes back,
// until the place holds its own. At most n - 1 exchanges.
template <class Swap>
void ApplyOrder(const std::vector<std::uint32_t>& order, Swap swap) {
  std::vector<std::uint32_t> goes_to(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) goes_to[order[k]] = static_cast<std::uint32_t>(k);
  for (std::size_t k = 0; k < goes_to.size(); ++k) {
    while (goes_to[k] != k) {
      const std::size_t to = goes_to[k];
      swap(k, to);
      std::swap(goes_to[k], goes_to[to]);
    }
  }
}
