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
#include <string_view>
#include <utility>
#include <vector>

// From the places 0 to n-1 sorted stably by key (`by_key`), and the start of
// each run of equal keys in it (`group_start`, with n added at the end),
// the places in the exchange sort's order: element k is the place, as given,
// of the item the sort leaves at place k. O(n log n).
std::vector<std::uint32_t> ExchangeSortOrderOfGroups(const std::vector<std::uint32_t>& by_key,
                                                     const std::vector<std::uint32_t>& group_start);

// The same from the items themselves: `before(a, b)` is a strict weak order
// on the places as given.
template <class Before>
std::vector<std::uint32_t> ExchangeSortOrder(std::size_t n, Before before) {
  std::vector<std::uint32_t> by_key(n);
  std::iota(by_key.begin(), by_key.end(), 0u);
  std::stable_sort(by_key.begin(), by_key.end(), before);
  std::vector<std::uint32_t> group_start;
  for (std::size_t k = 0; k < n; ++k) {
    if (k == 0 || before(by_key[k - 1], by_key[k])) group_start.push_back(static_cast<std::uint32_t>(k));
  }
  group_start.push_back(static_cast<std::uint32_t>(n));
  return ExchangeSortOrderOfGroups(by_key, group_start);
}

namespace exchange_order_detail {

// A place and a piece of its text as a number that orders as the text does.
struct KeyedPlace {
  std::uint64_t key;
  std::uint32_t place;
};

// The key of the text from byte `from`: the next 7 bytes (0 past the end)
// from the top down, then in the low byte how many bytes are left, at most
// 8. Two texts equal before `from` order as their keys do; equal keys with
// a low byte under 8 mean equal texts, with 8 that the next key decides.
inline std::uint64_t TextKey(std::string_view text, std::size_t from) {
  const std::size_t left = text.size() - from;
  const std::size_t take = std::min<std::size_t>(left, 7);
  std::uint64_t key = 0;
  for (std::size_t k = 0; k < take; ++k) key |= std::uint64_t{static_cast<unsigned char>(text[from + k])} << (56 - 8 * k);
  return key | std::min<std::size_t>(left, 8);
}
constexpr std::size_t kKeyBytes = 7;
constexpr std::uint64_t kMoreToCome = 8;

// Sorts places by key, equal keys kept in their order; `spare` holds at
// least as many.
void StableSortByKey(KeyedPlace* begin, KeyedPlace* end, KeyedPlace* spare);

}  // namespace exchange_order_detail

// The same for texts compared as unsigned bytes, a prefix first (as a
// string_view compares): `text(place)` gives the text at each place, and
// keeps giving the same view while this runs. The texts are sorted by seven
// bytes at a time, by their bytes rather than by comparisons: only places
// whose texts agree so far are taken on to the next seven.
template <class Text>
std::vector<std::uint32_t> ExchangeSortOrderOfTexts(std::size_t n, Text text) {
  using exchange_order_detail::KeyedPlace;
  std::vector<std::uint32_t> by_key(n);
  if (n < 2) {
    std::iota(by_key.begin(), by_key.end(), 0u);  // nothing to exchange
    return by_key;
  }
  std::vector<std::uint32_t> group_start;
  {
    std::vector<KeyedPlace> keyed(n);
    std::vector<KeyedPlace> spare(n);
    std::vector<bool> starts_group(n + 1, false);
    for (std::size_t place = 0; place < n; ++place) {
      keyed[place] = {exchange_order_detail::TextKey(text(place), 0), static_cast<std::uint32_t>(place)};
    }
    struct Range {
      std::size_t begin, end, from;
    };
    std::vector<Range> ranges{{0, n, 0}};
    while (!ranges.empty()) {
      const Range range = ranges.back();
      ranges.pop_back();
      exchange_order_detail::StableSortByKey(&keyed[range.begin], &keyed[range.begin] + (range.end - range.begin),
                                             spare.data());
      for (std::size_t run = range.begin, next; run < range.end; run = next) {
        starts_group[run] = true;
        const std::uint64_t key = keyed[run].key;
        for (next = run + 1; next < range.end && keyed[next].key == key;) ++next;
        if (next - run > 1 && (key & 0xFF) == exchange_order_detail::kMoreToCome) {
          const std::size_t from = range.from + exchange_order_detail::kKeyBytes;
          for (std::size_t k = run; k < next; ++k) keyed[k].key = exchange_order_detail::TextKey(text(keyed[k].place), from);
          ranges.push_back({run, next, from});
        }
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      by_key[k] = keyed[k].place;
      if (starts_group[k]) group_start.push_back(static_cast<std::uint32_t>(k));
    }
    group_start.push_back(static_cast<std::uint32_t>(n));
  }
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

// The same for items that move: `items[k]` becomes the item that was at
// `items[order[k]]`. Along each cycle, the first item is held aside, each
// place takes the item from the place it gets its item from, and the last
// takes the one held: one move an item, and `order` is used up.
template <class Item>
void MoveIntoOrder(std::vector<std::uint32_t>& order, Item* items) {
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Item held = std::move(items[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      items[at] = std::move(items[from]);
      order[at] = static_cast<std::uint32_t>(at);
      at = from;
    }
    items[at] = std::move(held);
    order[at] = static_cast<std::uint32_t>(at);
  }
}
