// SPDX-License-Identifier: MIT
#include "exchange_order.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Counts over the places 0 to n-1, with sums of a prefix and the search for
// the k-th place that counts one, each in O(log n).
class Fenwick {
 public:
  explicit Fenwick(std::size_t n) : tree_(n + 1, 0) {}
  // Every place counting one, built in O(n).
  static Fenwick AllOnes(std::size_t n) {
    Fenwick ones(n);
    for (std::size_t i = 1; i <= n; ++i) ones.tree_[i] = static_cast<std::int32_t>(i & (~i + 1));
    return ones;
  }
  void Add(std::size_t place, int delta) {
    for (std::size_t i = place + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }
  // The sum over the places before `place`.
  long long Before(std::size_t place) const {
    long long sum = 0;
    for (std::size_t i = place; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }
  // The place of the k-th one (from 0), where every count is 0 or 1.
  std::size_t KthOne(long long k) const {
    std::size_t at = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      if (at + step < tree_.size() && tree_[at + step] <= k) {
        at += step;
        k -= tree_[at];
      }
    }
    return at;  // the tree counts from 1: this is the place, counted from 0
  }

 private:
  std::vector<std::int32_t> tree_;  // counts of at most n, which fits 32 bits here
};

// A set of places 0 to n-1 that tells how many of its places come before a
// place: a bit a place, and a Fenwick tree over the counts of the 64-bit
// words, small enough to stay in the nearest cache.
class PlaceSet {
 public:
  explicit PlaceSet(std::size_t n) : words_((n + 63) / 64, 0), counts_((n + 63) / 64) {}
  void Insert(std::size_t place) {
    words_[place / 64] |= std::uint64_t{1} << (place % 64);
    counts_.Add(place / 64, 1);
  }
  std::size_t Before(std::size_t place) const {
    const std::uint64_t below = (std::uint64_t{1} << (place % 64)) - 1;
    return static_cast<std::size_t>(counts_.Before(place / 64)) +
           static_cast<std::size_t>(std::popcount(words_[place / 64] & below));
  }

 private:
  std::vector<std::uint64_t> words_;
  Fenwick counts_;
};

}  // namespace

namespace exchange_order_detail {

// Small ranges by insertion; larger ones by their key's bytes, from the
// lowest, each byte a stable counting pass, skipping the bytes on which all
// the keys agree.
void StableSortByKey(KeyedPlace* begin, KeyedPlace* end, KeyedPlace* spare) {
  const std::size_t n = static_cast<std::size_t>(end - begin);
  if (n < 2) return;
  if (n <= 32) {
    for (KeyedPlace* at = begin + 1; at < end; ++at) {
      const KeyedPlace item = *at;
      KeyedPlace* to = at;
      for (; to > begin && to[-1].key > item.key; --to) *to = to[-1];
      *to = item;
    }
    return;
  }
  std::uint32_t counts[8][256] = {};
  for (const KeyedPlace* at = begin; at < end; ++at) {
    for (int byte = 0; byte < 8; ++byte) ++counts[byte][(at->key >> (8 * byte)) & 0xFF];
  }
  KeyedPlace* from = begin;
  KeyedPlace* to = spare;
  for (int byte = 0; byte < 8; ++byte) {
    std::uint32_t* count = counts[byte];
    if (count[(begin->key >> (8 * byte)) & 0xFF] == n) continue;  // every key has this byte
    std::uint32_t sum = 0;
    for (int value = 0; value < 256; ++value) {
      const std::uint32_t here = count[value];
      count[value] = sum;
      sum += here;
    }
    for (const KeyedPlace* at = from; at < from + n; ++at) to[count[(at->key >> (8 * byte)) & 0xFF]++] = *at;
    std::swap(from, to);
  }
  if (from != begin) std::memcpy(begin, from, n * sizeof *begin);
}

}  // namespace exchange_order_detail

// The exchange sort puts the items in sorted order; only the order within
// each group of equal items needs working out, and it follows from the
// input alone. A pass i puts into place i the first occurrence of the
// smallest item left; a member of a group moves only when it stands first
// among the items that are at most its own, and then it moves to the place
// of the next smaller item. So only the pattern of smaller items between the
// members matters, and the group's order is what a queue gives: walking the
// items in their given order, each member is appended as it comes, and each
// smaller item met after the group's first member moves the queue's first
// entry to its end.
//
// The groups are taken from the smallest up, and the places of the groups
// already taken are a set of places that counts the smaller items before
// any member; a group of one needs nothing else. Each run of rotations is
// taken modulo the queue's length. A group with no rotation between its
// members keeps their order, turned by the rotations after its last one.
// Where the rotations are few, the queue is played out in a ring of the
// group's size. Otherwise appending inserts the member just before the
// front of a ring and a rotation moves the front; the places those
// insertions take are replayed backwards into free slots of the final ring
// (the last one inserted takes the free slot at its insert position, and so
// on). The whole order costs O(n log n).
std::vector<std::uint32_t> ExchangeSortOrderOfGroups(const std::vector<std::uint32_t>& by_key,
                                                     const std::vector<std::uint32_t>& group_start) {
  const std::size_t n = by_key.size();
  if (n < 2) return by_key;
  const std::size_t groups = group_start.size() - 1;
  PlaceSet smaller(n);
  std::vector<std::uint32_t> order;
  order.reserve(n);
  std::vector<std::uint32_t> turns;  // of the queue before each member is appended
  std::vector<std::uint32_t> ring;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint32_t* members = &by_key[group_start[g]];
    const std::size_t size = group_start[g + 1] - group_start[g];
    if (size < 2) {  // one member stays where it is
      for (std::size_t m = 0; m < size; ++m) {
        order.push_back(members[m]);
        smaller.Insert(members[m]);
      }
      continue;
    }
    turns.assign(size, 0);
    std::size_t all_turns = 0;
    std::size_t before_last = smaller.Before(members[0]);
    for (std::size_t m = 1; m < size; ++m) {
      const std::size_t before = smaller.Before(members[m]);
      std::size_t turn = before - before_last;
      if (turn >= m) turn %= m;  // the queue holds m members
      turns[m] = static_cast<std::uint32_t>(turn);
      all_turns += turn;
      before_last = before;
    }
    // Every member is in the queue now: the smaller items after the last
    // one turn it too.
    const std::size_t front_after = (group_start[g] - before_last) % size;

    if (all_turns == 0) {
      for (std::size_t k = 0; k < size; ++k) order.push_back(members[(front_after + k) % size]);
    } else if (all_turns <= size * static_cast<std::size_t>(std::bit_width(size))) {
      // The queue played out: it lies from `head` round the ring.
      ring.assign(size, 0);
      std::size_t head = 0;
      for (std::size_t m = 0; m < size; ++m) {
        for (std::size_t t = 0; t < turns[m]; ++t) {
          std::size_t to = head + m;
          if (to >= size) to -= size;
          ring[to] = ring[head];
          if (++head == size) head = 0;
        }
        std::size_t end = head + m;
        if (end >= size) end -= size;
        ring[end] = members[m];
      }
      for (std::size_t k = 0; k < size; ++k) order.push_back(ring[(head + front_after + k) % size]);
    } else {
      // Where each member is inserted in the ring of the members before it,
      // and where the front stands at the end; `turns` takes the places.
      std::size_t front = 0;
      for (std::size_t m = 0; m < size; ++m) {
        if (m > 0) front = (front + turns[m]) % m;
        turns[m] = static_cast<std::uint32_t>(front);  // just before the front: the queue's end
        front = m > 0 ? front + 1 : 0;
      }
      front = (front + front_after) % size;
      ring.assign(size, 0);
      Fenwick free_slots = Fenwick::AllOnes(size);
      for (std::size_t m = size; m-- > 0;) {
        const std::size_t slot = free_slots.KthOne(static_cast<long long>(turns[m]));
        ring[slot] = members[m];
        free_slots.Add(slot, -1);
      }
      for (std::size_t k = 0; k < size; ++k) order.push_back(ring[(front + k) % size]);
    }
    for (std::size_t m = 0; m < size; ++m) smaller.Insert(members[m]);
  }
  return order;
}
