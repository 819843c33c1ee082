// The comparison sort of the edge keys: few keys, sparse buckets, or no scratch to be had.

#include <algorithm>
#include <bit>
#include <cstdint>

#include "geometry/EdgeSort.h"
#include "geometry/EdgeSortStrategies.h"

namespace {

constexpr int64_t kInsertionSortLimit = 16;

void InsertionSort(TEdgeKey* table, int64_t lo, int64_t hi) {
  for (int64_t i = lo + 1; i <= hi; ++i) {
    const TEdgeKey key = table[i];
    int64_t j = i - 1;
    while (j >= lo && table[j] > key) {
      table[j + 1] = table[j];
      --j;
    }
    table[j + 1] = key;
  }
}

void HeapSort(TEdgeKey* table, int64_t lo, int64_t hi) {
  std::make_heap(table + lo, table + hi + 1);
  std::sort_heap(table + lo, table + hi + 1);
}

// Partitions around the middle entry, scanning from both ends; entries equal to the pivot
// stop both scans and are exchanged, which keeps runs of equal keys balanced. The smaller
// part is sorted by recursion and the larger one by the loop, so the stack holds at most
// log2(n) frames; past depthBudget partitions the range is heap-sorted, so an order crafted
// against the middle pivot costs n log n, not n^2.
void BoundedQuickSort(TEdgeKey* table, int64_t lo, int64_t hi, int depthBudget) {
  while (hi - lo >= kInsertionSortLimit) {
    if (depthBudget == 0) {
      HeapSort(table, lo, hi);
      return;
    }
    --depthBudget;
    const TEdgeKey pivot = table[lo + (hi - lo) / 2];
    int64_t i = lo;
    int64_t j = hi;
    do {
      while (i < hi && table[i] < pivot) ++i;
      while (j > lo && table[j] > pivot) --j;
      if (i <= j) {
        std::swap(table[i], table[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - lo < hi - i) {
      if (j > lo) BoundedQuickSort(table, lo, j, depthBudget);
      lo = i;
    } else {
      if (i < hi) BoundedQuickSort(table, i, hi, depthBudget);
      hi = j;
    }
  }
  if (hi > lo) InsertionSort(table, lo, hi);
}

}  // namespace

void SortEdges(TEdgeKey* table, int64_t lo, int64_t hi) {
  if (hi <= lo) return;
  const int depthBudget = 2 * std::bit_width(static_cast<uint64_t>(hi - lo + 1));
  BoundedQuickSort(table, lo, hi, depthBudget);
}

namespace edge_sort {

int64_t DropRepeats(TEdgeKey* table, int64_t count) {
  if (count <= 0) return 0;
  int64_t kept = 1;
  for (int64_t i = 1; i < count; ++i) {
    if (table[i] != table[kept - 1]) table[kept++] = table[i];
  }
  return kept;
}

}  // namespace edge_sort
