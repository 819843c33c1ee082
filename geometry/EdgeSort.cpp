// Sorting and de-duplication of the edge keys.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <new>

#include "geometry/ModelStore.h"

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

// Keeps the first of every run of equal keys in table[0 .. count - 1]; returns the number
// kept.
int64_t DropRepeats(TEdgeKey* table, int64_t count) {
  if (count <= 0) return 0;
  int64_t kept = 1;
  for (int64_t i = 1; i < count; ++i) {
    if (table[i] != table[kept - 1]) table[kept++] = table[i];
  }
  return kept;
}

// The de-duplication by buckets. Every key belongs to a bucket by its class and smaller
// vertex number, numbered in signed key order: 16-bit keys with smaller 32768 .. 65535
// (negative keys) first, then those with smaller 0 .. 32767, then the wide keys by smaller.
// Within a bucket the keys differ only in the larger number, so a counting pass over the
// buckets and a small sort of the larger numbers in each give the signed ascending order.
constexpr TEdgeKey kWideKeyBase = TEdgeKey{1} << 62;
constexpr uint32_t kNarrowBuckets = 65536;
// Below this many keys the histogram costs more than it saves.
constexpr int64_t kBucketSortThreshold = 4096;
constexpr int64_t kSmallBucket = 24;

inline uint32_t BucketOf(TEdgeKey key) {
  if (key >= kWideKeyBase) {
    return kNarrowBuckets + static_cast<uint32_t>((key - kWideKeyBase) >> 31);
  }
  return (static_cast<uint32_t>(key) >> 16) ^ 0x8000u;
}

inline uint32_t LargerOf(TEdgeKey key) {
  if (key >= kWideKeyBase) return static_cast<uint32_t>((key - kWideKeyBase) & 0x7FFFFFFF);
  return static_cast<uint32_t>(key) & 0xFFFFu;
}

inline TEdgeKey KeyOf(uint32_t bucket, uint32_t larger) {
  if (bucket >= kNarrowBuckets) {
    return kWideKeyBase + (static_cast<TEdgeKey>(bucket - kNarrowBuckets) << 31) + larger;
  }
  const uint32_t smaller = bucket ^ 0x8000u;
  return static_cast<int32_t>((smaller << 16) | larger);
}

void SortSmall(uint32_t* values, int n) {
  for (int i = 1; i < n; ++i) {
    const uint32_t value = values[i];
    int j = i;
    while (j > 0 && values[j - 1] > value) {
      values[j] = values[j - 1];
      --j;
    }
    values[j] = value;
  }
}

// Keys name vertices below vertexCount, so there are 65536 + vertexCount buckets. Returns
// false, with the keys untouched, when the buckets would be too sparse for the keys, their
// temporary storage cannot be had, or a key names a vertex at or above vertexCount.
bool RemoveDuplicatesByBuckets(TEdgeKey* keys, int64_t count, int32_t vertexCount, int64_t& kept) {
  const uint64_t bucketCount = kNarrowBuckets + static_cast<uint64_t>(std::max(vertexCount, 0));
  // Many more vertices than keys (a sparse table) make the bucket walk cost more than a
  // comparison sort.
  if (bucketCount > kNarrowBuckets + 2 * static_cast<uint64_t>(count)) return false;

  // ends[b] first counts bucket b, then becomes its start and, after the scatter, its end.
  std::unique_ptr<uint32_t[]> ends(new (std::nothrow) uint32_t[bucketCount + 1]());
  std::unique_ptr<uint32_t[]> larger(new (std::nothrow) uint32_t[static_cast<size_t>(count)]);
  if (!ends || !larger) return false;

  // Both passes walk four quarters of the keys side by side: neighbouring keys of a mesh
  // mostly share a bucket, and one stream alone would wait on each bucket's last update.
  const int64_t quarter = count / 4;
  uint32_t* const cursor = ends.get() + 1;
  uint32_t highestBucket = 0;
  auto count1 = [&](TEdgeKey key) {
    const uint32_t bucket = BucketOf(key);
    highestBucket = std::max(highestBucket, bucket);
    if (bucket < bucketCount) ++cursor[bucket];
  };
  for (int64_t i = 0; i < quarter; ++i) {
    count1(keys[i]);
    count1(keys[i + quarter]);
    count1(keys[i + 2 * quarter]);
    count1(keys[i + 3 * quarter]);
  }
  for (int64_t i = 4 * quarter; i < count; ++i) count1(keys[i]);
  if (highestBucket >= bucketCount) return false;
  // Exclusive prefix sums shifted by one: cursor[b] = start of bucket b.
  uint32_t running = 0;
  for (uint64_t b = 0; b < bucketCount; ++b) {
    const uint32_t size = cursor[b];
    cursor[b] = running;
    running += size;
  }
  uint32_t* const scattered = larger.get();
  auto scatter1 = [&](TEdgeKey key) { scattered[cursor[BucketOf(key)]++] = LargerOf(key); };
  for (int64_t i = 0; i < quarter; ++i) {
    scatter1(keys[i]);
    scatter1(keys[i + quarter]);
    scatter1(keys[i + 2 * quarter]);
    scatter1(keys[i + 3 * quarter]);
  }
  for (int64_t i = 4 * quarter; i < count; ++i) scatter1(keys[i]);
  // Now cursor[b] is the end of bucket b and ends[b] (= cursor[b - 1]) its start.
  int64_t out = 0;
  for (uint64_t b = 0; b < bucketCount; ++b) {
    uint32_t* first = larger.get() + ends[b];
    uint32_t* last = larger.get() + cursor[b];
    if (first == last) continue;
    if (last - first <= kSmallBucket) {
      SortSmall(first, static_cast<int>(last - first));
    } else {
      std::sort(first, last);
    }
    // Every number is written; the position moves on only past a new one.
    const TEdgeKey bucketBase = KeyOf(static_cast<uint32_t>(b), 0);
    keys[out++] = bucketBase + *first;
    for (uint32_t* p = first + 1; p < last; ++p) {
      keys[out] = bucketBase + *p;
      out += p[0] != p[-1];
    }
  }
  kept = out;
  return true;
}

}  // namespace

void SortEdges(TEdgeKey* table, int64_t lo, int64_t hi) {
  if (hi <= lo) return;
  const int depthBudget = 2 * std::bit_width(static_cast<uint64_t>(hi - lo + 1));
  BoundedQuickSort(table, lo, hi, depthBudget);
}

void RemoveDuplicateEdges() {
  const int64_t count = EdgeCount;
  if (count <= 0) return;
  int64_t kept = 0;
  if (count < kBucketSortThreshold ||
      !RemoveDuplicatesByBuckets(Edges.Data(), count, VertexCount, kept)) {
    SortEdges(Edges.Data(), 0, count - 1);
    kept = DropRepeats(Edges.Data(), count);
  }
  EdgeCount = static_cast<int32_t>(kept);
}
