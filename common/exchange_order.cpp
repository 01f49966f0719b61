// SPDX-License-Identifier: MIT
#include "exchange_order.h"

#include <cstdint>

namespace {

// Counts over the places 0 to n-1, with sums of a prefix and the search for
// the k-th place that counts one, each in O(log n).
class Fenwick {
 public:
  explicit Fenwick(std::size_t n) : tree_(n + 1, 0) {}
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

}  // namespace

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
// The smaller items between two members are counted with a Fenwick tree
// over the groups, and each run of rotations is taken modulo the queue's
// length. The queue itself is a ring: appending inserts the member just
// before the front, a rotation moves the front. The places those insertions
// take are replayed backwards into free slots of the final ring (the last
// one inserted takes the free slot at its insert position, and so on), so
// the whole order costs O(n log n).
std::vector<std::uint32_t> ExchangeSortOrderOfGroups(const std::vector<std::uint32_t>& by_key,
                                                     const std::vector<std::size_t>& group_start) {
  const std::size_t n = by_key.size();
  if (n < 2) return by_key;
  const std::size_t groups = group_start.size() - 1;
  std::vector<std::uint32_t> group_of(n);
  for (std::size_t g = 0; g < groups; ++g) {
    for (std::size_t k = group_start[g]; k < group_start[g + 1]; ++k) {
      group_of[by_key[k]] = static_cast<std::uint32_t>(g);
    }
  }

  // For each item, how many smaller items come before it; for each group,
  // how many there are in all.
  std::vector<std::uint32_t> smaller_before(n);
  Fenwick seen(groups);
  for (std::size_t i = 0; i < n; ++i) {
    smaller_before[i] = static_cast<std::uint32_t>(seen.Before(group_of[i]));
    seen.Add(group_of[i], 1);
  }
  std::vector<std::uint32_t>().swap(group_of);  // done with: its room goes before the order's is taken

  std::vector<std::uint32_t> order;
  order.reserve(n);
  std::vector<std::size_t> insert_at;
  std::vector<std::uint32_t> ring;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint32_t* members = &by_key[group_start[g]];
    const std::size_t size = group_start[g + 1] - group_start[g];
    if (size < 2) {  // one member stays where it is
      order.insert(order.end(), members, members + size);
      continue;
    }
    insert_at.assign(size, 0);
    std::size_t length = 0;
    std::size_t front = 0;
    for (std::size_t m = 0; m < size; ++m) {
      if (m > 0) {
        const long long smaller =
            static_cast<long long>(smaller_before[members[m]]) - static_cast<long long>(smaller_before[members[m - 1]]);
        front = (front + static_cast<std::size_t>(smaller % static_cast<long long>(length))) % length;
      }
      insert_at[m] = front;  // just before the front: the queue's end
      ++length;
      front = length > 1 ? front + 1 : 0;
    }
    // Every member is in the queue now: its length is the group's size.
    const long long after = seen.Before(g) - static_cast<long long>(smaller_before[members[size - 1]]);
    front = (front + static_cast<std::size_t>(after % static_cast<long long>(size))) % size;

    ring.assign(size, 0);
    Fenwick free_slots(size);
    for (std::size_t slot = 0; slot < size; ++slot) free_slots.Add(slot, 1);
    for (std::size_t m = size; m-- > 0;) {
      std::size_t slot = free_slots.KthOne(static_cast<long long>(insert_at[m]));
      ring[slot] = members[m];
      free_slots.Add(slot, -1);
    }
    for (std::size_t k = 0; k < size; ++k) order.push_back(ring[(front + k) % size]);
  }
  return order;
}
