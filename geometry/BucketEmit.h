#pragma once
// What the bucket strategies of the de-duplication share (EdgeSortStrategies.h): the way a
// bucket's larger numbers are sorted and emitted as keys, the partition plan of the two-level
// strategies, and their scratch memory. Keys name vertices below the vertex count, so there
// are 65536 + vertexCount buckets (BucketOf, EdgeKey.h); within a bucket the keys differ only
// in the larger number, so a counting pass over the buckets and a small sort of the larger
// numbers in each give the signed ascending order.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "geometry/EdgeKey.h"
#include "geometry/Table.h"

namespace edge_sort {

// Appends each distinct key of a bucket once to out, from its larger numbers in ascending
// order. Every number is written; the position moves on only past a new one.
inline void EmitSorted(uint32_t bucket, const uint32_t* first, const uint32_t* last,
                       TEdgeKey*& out) {
  const TEdgeKey bucketBase = KeyOf(bucket, 0);
  TEdgeKey* o = out;
  *o++ = bucketBase + *first;
  for (const uint32_t* p = first + 1; p < last; ++p) {
    *o = bucketBase + *p;
    o += p[0] != p[-1];
  }
  out = o;
}

// Sorting networks: a fixed sequence of exchanges, each a branch-free min and max, so the
// numbers of a bucket (a handful, in no predictable order) cost no mispredicted branches.
// The padding is above every number (those are below 2^31) and ends up behind them.
inline void Exchange(uint32_t& a, uint32_t& b) {
  const uint32_t low = std::min(a, b);
  b = std::max(a, b);
  a = low;
}

inline void SortFour(uint32_t* v) {
  Exchange(v[0], v[1]);
  Exchange(v[2], v[3]);
  Exchange(v[0], v[2]);
  Exchange(v[1], v[3]);
  Exchange(v[1], v[2]);
}

// Batcher's odd-even merge network for eight.
inline void SortEight(uint32_t* v) {
  SortFour(v);
  SortFour(v + 4);
  Exchange(v[0], v[4]);
  Exchange(v[1], v[5]);
  Exchange(v[2], v[6]);
  Exchange(v[3], v[7]);
  Exchange(v[2], v[4]);
  Exchange(v[3], v[5]);
  Exchange(v[1], v[2]);
  Exchange(v[3], v[4]);
  Exchange(v[5], v[6]);
}

// Sorts the larger numbers of one bucket and appends each distinct key once to out.
inline void EmitBucket(uint32_t bucket, uint32_t* first, uint32_t* last, TEdgeKey*& out) {
  const int n = static_cast<int>(last - first);
  if (n > 8) {
    std::sort(first, last);
    EmitSorted(bucket, first, last, out);
    return;
  }
  uint32_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = i < n ? first[i] : UINT32_MAX;
  if (n <= 4) {
    SortFour(v);
  } else {
    SortEight(v);
  }
  EmitSorted(bucket, v, v + n, out);
}

// Calls visit(i) for every i in [0, count), walking eight eighths side by side: neighbouring
// keys of a mesh mostly share a counter, and one stream alone would wait on each counter's
// last update.
template <typename TVisit>
inline void VisitInEightStreams(int64_t count, TVisit visit) {
  const int64_t eighth = count / 8;
  for (int64_t i = 0; i < eighth; ++i) {
    visit(i);
    visit(i + eighth);
    visit(i + 2 * eighth);
    visit(i + 3 * eighth);
    visit(i + 4 * eighth);
    visit(i + 5 * eighth);
    visit(i + 6 * eighth);
    visit(i + 7 * eighth);
  }
  for (int64_t i = 8 * eighth; i < count; ++i) visit(i);
}

// The scratch of one de-duplication, as tables: large ones live on huge pages, and only the
// part a pass uses is ever touched. Released when the strategy returns.
struct TScratch {
  TTable<uint32_t> Counters;
  TTable<uint64_t> Entries;
  TTable<TEdgeKey> Spill;
};

// n entries of type T (4 or 8 bytes) from the entry scratch, or null when there is no room.
template <typename T>
T* ScratchOf(TTable<uint64_t>& table, size_t n) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  const auto words = static_cast<int64_t>((n * sizeof(T) + 7) / 8);
  try {
    table.ReserveForAppend(words < 1 ? 1 : words);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return reinterpret_cast<T*>(table.Data());
}

inline uint32_t* CountersOf(TTable<uint32_t>& table, size_t n) {
  try {
    table.ReserveForAppend(static_cast<int64_t>(n));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return table.Data();
}

// The two levels of the partition strategies, so that no pass scatters into more places than
// the caches hold: the keys are first split by the high bits of their bucket into at most
// kMaxPartitions partitions, then each partition, small enough to stay in the caches, is
// counted and scattered by bucket and its buckets are sorted and emitted in order. A
// partition entry holds the bucket's low bits above the larger number (LargerBits wide);
// its type is the narrowest one for both (NarrowEntries).
inline constexpr int kMinPartitionShift = 11;
inline constexpr uint64_t kMaxPartitions = 1024;

struct TPartitionPlan {
  uint64_t BucketCount;
  int Shift;  // partition = bucket >> Shift
  uint64_t PartitionCount;
  int LargerBits;

  bool NarrowEntries() const { return Shift + LargerBits <= 32; }
  uint32_t LocalMask() const { return (uint32_t{1} << Shift) - 1; }
};

// The second level for partition p: its size entries at first are counted and scattered by
// local bucket into larger (room for the partition's entries), with bucketEnds (room for
// 2^Shift + 1 counters), and each bucket's distinct keys are appended to out in order.
template <typename TEntry>
inline void EmitPartition(const TPartitionPlan& plan, uint64_t p, const TEntry* first, int64_t size,
                          uint32_t* bucketEnds, uint32_t* larger, TEdgeKey*& out) {
  const int largerBits = plan.LargerBits;
  const uint32_t localMask = plan.LocalMask();
  const TEntry largerMask = (TEntry{1} << largerBits) - 1;
  uint32_t* const bucketCursor = bucketEnds + 1;
  std::memset(bucketEnds, 0, sizeof(uint32_t) * (localMask + 2));
  VisitInEightStreams(
      size, [&](int64_t i) { ++bucketCursor[static_cast<uint32_t>(first[i] >> largerBits)]; });
  uint32_t start = 0;
  for (uint32_t b = 0; b <= localMask; ++b) {
    const uint32_t n = bucketCursor[b];
    bucketCursor[b] = start;
    start += n;
  }
  VisitInEightStreams(size, [&](int64_t i) {
    const TEntry e = first[i];
    larger[bucketCursor[static_cast<uint32_t>(e >> largerBits)]++] =
        static_cast<uint32_t>(e & largerMask);
  });
  // Now bucketCursor[b] is the end of local bucket b and bucketEnds[b] its start.
  const uint32_t bucketBase = static_cast<uint32_t>(p << plan.Shift);
  for (uint32_t b = 0; b <= localMask; ++b) {
    if (bucketEnds[b] == bucketCursor[b]) continue;
    EmitBucket(bucketBase + b, larger + bucketEnds[b], larger + bucketCursor[b], out);
  }
}

}  // namespace edge_sort
