#include "geometry/EdgeSort.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "geometry/ModelStore.h"
#include "platform/Environment.h"
#include "platform/PageMemory.h"
#include "platform/PathCounters.h"
#include "platform/ThreadPool.h"

#if WIREFRAME_AVX2_KERNELS
#include <immintrin.h>
#endif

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

// The de-duplication by buckets (BucketOf, EdgeKey.h): within a bucket the keys differ only
// in the larger number, so a counting pass over the buckets and a small sort of the larger
// numbers in each give the signed ascending order.
// Below this many keys the histogram costs more than it saves.
constexpr int64_t kBucketSortThreshold = 4096;

}  // namespace

int64_t ParallelDedupKeys = kDefaultParallelDedupKeys;

namespace {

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
// part a pass uses is ever touched. Released when the call returns.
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

uint32_t* CountersOf(TTable<uint32_t>& table, size_t n) {
  try {
    table.ReserveForAppend(static_cast<int64_t>(n));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return table.Data();
}

// Keys name vertices below vertexCount, so there are 65536 + vertexCount buckets.
//
// Two levels, so that no pass scatters into more places than the caches hold: the keys are
// first split by the high bits of their bucket into at most kMaxPartitions partitions, then
// each partition, small enough to stay in the caches, is counted and scattered by bucket
// and its buckets are sorted and emitted in order. A partition entry holds the bucket's low
// bits above the larger number (largerBits wide); TEntry is the narrowest type for both.
constexpr int kMinPartitionShift = 11;
constexpr uint64_t kMaxPartitions = 1024;

struct TPartitionPlan {
  uint64_t BucketCount;
  int Shift;  // partition = bucket >> Shift
  uint64_t PartitionCount;
  int LargerBits;
};

// The second level for partition p: its size entries at first are counted and scattered by
// local bucket into larger (room for the partition's entries), with bucketEnds (room for
// 2^Shift + 1 counters), and each bucket's distinct keys are appended to out in order.
template <typename TEntry>
inline void EmitPartition(const TPartitionPlan& plan, uint64_t p, const TEntry* first, int64_t size,
                          uint32_t* bucketEnds, uint32_t* larger, TEdgeKey*& out) {
  const int largerBits = plan.LargerBits;
  const uint32_t localMask = (uint32_t{1} << plan.Shift) - 1;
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

template <typename TEntry>
bool SplitAndEmit(TEdgeKey* keys, int64_t count, const TPartitionPlan& plan, TScratch& scratch,
                  int64_t& kept) {
  const int shift = plan.Shift;
  const int largerBits = plan.LargerBits;
  const uint64_t partitionCount = plan.PartitionCount;
  const uint32_t localMask = (uint32_t{1} << shift) - 1;

  TEntry* const entries = ScratchOf<TEntry>(scratch.Entries, static_cast<size_t>(count));
  std::unique_ptr<uint32_t[]> partitionEnds(new (std::nothrow) uint32_t[partitionCount + 1]());
  std::unique_ptr<uint32_t[]> bucketEnds(new (std::nothrow) uint32_t[localMask + 2]);
  if (entries == nullptr || !partitionEnds || !bucketEnds) return false;

  uint32_t* const partitionCursor = partitionEnds.get() + 1;
  uint32_t highestBucket = 0;
  VisitInEightStreams(count, [&](int64_t i) {
    const uint32_t bucket = BucketOf(keys[i]);
    highestBucket = std::max(highestBucket, bucket);
    ++partitionCursor[std::min<uint64_t>(bucket >> shift, partitionCount - 1)];
  });
  if (highestBucket >= plan.BucketCount) return false;
  uint32_t running = 0;
  uint32_t largestPartition = 0;
  for (uint64_t p = 0; p < partitionCount; ++p) {
    const uint32_t size = partitionCursor[p];
    largestPartition = std::max(largestPartition, size);
    partitionCursor[p] = running;
    running += size;
  }
  std::unique_ptr<uint32_t[]> larger(new (std::nothrow) uint32_t[largestPartition]);
  if (!larger) return false;
  VisitInEightStreams(count, [&](int64_t i) {
    const TEdgeKey key = keys[i];
    const uint32_t bucket = BucketOf(key);
    entries[partitionCursor[bucket >> shift]++] =
        (static_cast<TEntry>(bucket & localMask) << largerBits) | LargerOf(key);
  });
  // Now partitionCursor[p] is the end of partition p and partitionEnds[p] its start. The
  // keys are all read: the output may overwrite them.

  TEdgeKey* out = keys;
  for (uint64_t p = 0; p < partitionCount; ++p) {
    const int64_t size = partitionCursor[p] - partitionEnds[p];
    if (size == 0) continue;
    EmitPartition(plan, p, entries + partitionEnds[p], size, bucketEnds.get(), larger.get(), out);
  }
  kept = out - keys;
  return true;
}

// SplitAndEmit on the thread pool, by disjoint ranges of buckets: each run of keys counts
// and scatters its keys into the partitions (every run's share of a
// partition at its own offset, runs in table order), then the partitions are sorted and
// emitted side by side, each into the table at its own start, and finally packed together in
// partition order. The keys come out as from the one-thread pass: every distinct key once,
// ascending.
// The keys one run of SplitAndEmitInParts reads: spans, in table order.
using TKeyRun = std::vector<TKeySpan>;

template <typename TVisit>
inline void VisitRun(const TKeyRun& run, TVisit visit) {
  for (const TKeySpan& span : run) {
    VisitInEightStreams(span.Count, [&](int64_t i) { visit(span.Keys[i]); });
  }
}

// keysRead runs once the runs are read and nothing can fail any more, before the output is
// written.
template <typename TEntry>
bool SplitAndEmitInParts(const std::vector<TKeyRun>& runs, TEdgeKey* keys, int64_t count,
                         const TPartitionPlan& plan, TScratch& scratch,
                         const std::function<void()>& keysRead, const std::vector<TKeyRoom>& rooms,
                         int64_t& kept) {
  const int parts = static_cast<int>(runs.size());
  const int shift = plan.Shift;
  const int largerBits = plan.LargerBits;
  const uint64_t partitionCount = plan.PartitionCount;
  const uint32_t localMask = (uint32_t{1} << shift) - 1;
  // With the reader's rooms: four groups of partitions a room, of about equal entries, each
  // written in its room from where the entries of the room's groups before it end (the
  // room's pages are backed already), then copied to the table, so the table is written only
  // where keys are kept; more groups than rooms, so that a thread held up elsewhere holds up
  // little of the work. Without them, the entries are scratch: wide ones take a partition's
  // kept keys over its own entries, which are spent once they are scattered by bucket, and
  // the keys are then copied to their places in the table; narrow ones give each
  // partition's kept keys into the table at its start, and the partitions are packed
  // together after.
  constexpr bool kKeysOverEntries = sizeof(TEntry) == sizeof(TEdgeKey);
  const bool intoRooms = !rooms.empty();
  // Into the rooms, the entries stand in the table itself (room for count keys: as much as
  // wide entries take, twice what narrow ones take) until the kept keys are copied over
  // them, so the de-duplication takes no scratch of its own; the table's whole pages past
  // the kept keys are given back then.
  TEntry* const entries = intoRooms
                              ? reinterpret_cast<TEntry*>(keys)
                              : ScratchOf<TEntry>(scratch.Entries, static_cast<size_t>(count));
  if (entries == nullptr) return false;
  std::vector<uint32_t> cursors(static_cast<size_t>(parts) * partitionCount, 0);
  std::vector<uint32_t> highest(static_cast<size_t>(parts), 0);
  ParallelFor(parts, [&](int part) {
    uint32_t* const cursor = cursors.data() + static_cast<size_t>(part) * partitionCount;
    uint32_t top = 0;
    VisitRun(runs[static_cast<size_t>(part)], [&](TEdgeKey key) {
      const uint32_t bucket = BucketOf(key);
      top = std::max(top, bucket);
      ++cursor[std::min<uint64_t>(bucket >> shift, partitionCount - 1)];
    });
    highest[static_cast<size_t>(part)] = top;
  });
  if (*std::max_element(highest.begin(), highest.end()) >= plan.BucketCount) return false;
  // Each run's cursor becomes the start of its share of every partition.
  std::vector<uint32_t> partitionStarts(partitionCount + 1);
  uint32_t running = 0;
  for (uint64_t p = 0; p < partitionCount; ++p) {
    partitionStarts[p] = running;
    for (int part = 0; part < parts; ++part) {
      uint32_t& cursor = cursors[static_cast<size_t>(part) * partitionCount + p];
      const uint32_t size = cursor;
      cursor = running;
      running += size;
    }
  }
  partitionStarts[partitionCount] = running;
  ParallelFor(parts, [&](int part) {
    uint32_t* const cursor = cursors.data() + static_cast<size_t>(part) * partitionCount;
    VisitRun(runs[static_cast<size_t>(part)], [&](TEdgeKey key) {
      const uint32_t bucket = BucketOf(key);
      entries[cursor[bucket >> shift]++] =
          (static_cast<TEntry>(bucket & localMask) << largerBits) | LargerOf(key);
    });
  });
  // The keys are all read: each partition's output may overwrite the table (which has room
  // for count keys) from its start, since it holds no more keys than entries.
  std::vector<uint32_t> keptOf(partitionCount, 0);
  std::vector<uint64_t> groupStarts{0};
  constexpr size_t kGroupsPerRoom = 4;
  if (intoRooms) {
    const size_t many = kGroupsPerRoom * rooms.size();
    for (size_t group = 1; group < many; ++group) {
      const auto target = static_cast<uint32_t>(static_cast<uint64_t>(count) * group / many);
      uint64_t p = groupStarts.back();
      while (p < partitionCount && partitionStarts[p] < target) ++p;
      groupStarts.push_back(p);
    }
  } else {
    const auto many = static_cast<int>(std::min<uint64_t>(partitionCount, 4 * uint64_t(parts)));
    for (int group = 1; group < many; ++group) {
      groupStarts.push_back(static_cast<uint64_t>(
          PartRange(static_cast<long long>(partitionCount), many, group).first));
    }
  }
  groupStarts.push_back(partitionCount);
  const int groups = static_cast<int>(groupStarts.size() - 1);
  // Where each group's distinct keys go in its room: no more of them than its entries.
  std::vector<TEdgeKey*> groupOut(intoRooms ? static_cast<size_t>(groups) : 0);
  for (size_t room = 0; room < groupOut.size() / kGroupsPerRoom; ++room) {
    const size_t first = room * kGroupsPerRoom;
    const uint32_t roomStart = partitionStarts[groupStarts[first]];
    for (size_t group = first; group < first + kGroupsPerRoom; ++group) {
      groupOut[group] = rooms[room].Base + (partitionStarts[groupStarts[group]] - roomStart);
    }
    if (partitionStarts[groupStarts[first + kGroupsPerRoom]] - roomStart > rooms[room].Capacity) {
      return false;
    }
  }
  // Every group's buffers before any key is overwritten, so that a shortage of memory still
  // leaves the keys to the comparison sort.
  std::vector<std::unique_ptr<uint32_t[]>> bucketEndsOf(static_cast<size_t>(groups));
  std::vector<std::unique_ptr<uint32_t[]>> largerOf(static_cast<size_t>(groups));
  std::vector<int64_t> keptOfGroup(static_cast<size_t>(groups) + 1, 0);
  for (int group = 0; group < groups; ++group) {
    const uint64_t firstPartition = groupStarts[static_cast<size_t>(group)];
    const uint64_t endPartition = groupStarts[static_cast<size_t>(group) + 1];
    uint32_t largest = 1;
    for (auto p = firstPartition; p < endPartition; ++p) {
      largest = std::max(largest, partitionStarts[p + 1] - partitionStarts[p]);
    }
    bucketEndsOf[static_cast<size_t>(group)].reset(new (std::nothrow) uint32_t[localMask + 2]);
    largerOf[static_cast<size_t>(group)].reset(new (std::nothrow) uint32_t[largest]);
    if (!bucketEndsOf[static_cast<size_t>(group)] || !largerOf[static_cast<size_t>(group)]) {
      return false;
    }
  }
  if (intoRooms) {
    ParallelFor(groups, [&](int group) {
      uint32_t* const bucketEnds = bucketEndsOf[static_cast<size_t>(group)].get();
      uint32_t* const larger = largerOf[static_cast<size_t>(group)].get();
      TEdgeKey* const first = groupOut[static_cast<size_t>(group)];
      TEdgeKey* out = first;
      for (uint64_t p = groupStarts[static_cast<size_t>(group)];
           p < groupStarts[static_cast<size_t>(group) + 1]; ++p) {
        const int64_t size = partitionStarts[p + 1] - partitionStarts[p];
        if (size != 0) {
          EmitPartition(plan, p, entries + partitionStarts[p], size, bucketEnds, larger, out);
        }
      }
      keptOfGroup[static_cast<size_t>(group) + 1] = out - first;
    });
    // Each room's pages past its last group's keys are spent: given back before the table
    // grows.
    ParallelFor(static_cast<int>(rooms.size()), [&](int index) {
      const TKeyRoom& room = rooms[static_cast<size_t>(index)];
      const size_t last = (static_cast<size_t>(index) + 1) * kGroupsPerRoom - 1;
      TEdgeKey* const end = groupOut[last] + keptOfGroup[last + 1];
      DiscardWholePages(end, room.Base + std::max(room.Used, end - room.Base));
    });
    for (int group = 0; group < groups; ++group) {
      keptOfGroup[static_cast<size_t>(group) + 1] += keptOfGroup[static_cast<size_t>(group)];
    }
    kept = keptOfGroup[static_cast<size_t>(groups)];
    // Copied in pieces of the table of about equal size, not a group each: the entries backed
    // the table's first half, so the groups that land there were done long before those that
    // fault in its second half.
    const int pieces = static_cast<int>(std::clamp<int64_t>(kept, 1, int64_t{4} * ThreadCount()));
    ParallelFor(pieces, [&](int piece) {
      const auto [begin, end] = PartRange(kept, pieces, piece);
      // The last group that starts at or before begin holds it (empty groups are passed).
      auto group = static_cast<size_t>(
          std::upper_bound(keptOfGroup.begin(), keptOfGroup.end(), int64_t{begin}) -
          keptOfGroup.begin() - 1);
      for (int64_t at = begin; at < end; ++group) {
        const int64_t n = std::min<int64_t>(end, keptOfGroup[group + 1]) - at;
        if (n <= 0) continue;
        std::memcpy(keys + at, groupOut[group] + (at - keptOfGroup[group]),
                    sizeof(TEdgeKey) * static_cast<size_t>(n));
        at += n;
      }
    });
    DiscardWholePages(keys + kept, entries + count);
    if (keysRead) keysRead();
    return true;
  }
  if (keysRead) keysRead();
  TEdgeKey* const emitted = kKeysOverEntries ? reinterpret_cast<TEdgeKey*>(entries) : keys;
  ParallelFor(groups, [&](int group) {
    const uint64_t firstPartition = groupStarts[static_cast<size_t>(group)];
    const uint64_t endPartition = groupStarts[static_cast<size_t>(group) + 1];
    uint32_t* const bucketEnds = bucketEndsOf[static_cast<size_t>(group)].get();
    uint32_t* const larger = largerOf[static_cast<size_t>(group)].get();
    for (auto p = firstPartition; p < endPartition; ++p) {
      const int64_t size = partitionStarts[p + 1] - partitionStarts[p];
      if (size == 0) continue;
      TEdgeKey* out = emitted + partitionStarts[p];
      EmitPartition(plan, static_cast<uint64_t>(p), entries + partitionStarts[p], size, bucketEnds,
                    larger, out);
      keptOf[p] = static_cast<uint32_t>(out - (emitted + partitionStarts[p]));
    }
  });
  if constexpr (kKeysOverEntries) {
    std::vector<int64_t> to(partitionCount + 1, 0);
    for (uint64_t p = 0; p < partitionCount; ++p) to[p + 1] = to[p] + keptOf[p];
    ParallelFor(groups, [&](int group) {
      for (uint64_t p = groupStarts[static_cast<size_t>(group)];
           p < groupStarts[static_cast<size_t>(group) + 1]; ++p) {
        std::memcpy(keys + to[p], emitted + partitionStarts[p], sizeof(TEdgeKey) * keptOf[p]);
      }
    });
    kept = to[partitionCount];
    return true;
  }
  // Packed in partition order. Partition p moves down from its start to to[p]; the moves of
  // a run of partitions run side by side when all of them land below the first one's start,
  // which no move of the run has left yet (each partition keeps about half its entries, so
  // the runs double in length).
  std::vector<int64_t> to(partitionCount + 1, 0);
  for (uint64_t p = 0; p < partitionCount; ++p) to[p + 1] = to[p] + keptOf[p];
  for (uint64_t first = 0; first < partitionCount;) {
    uint64_t end = first + 1;
    while (end < partitionCount && to[end + 1] <= partitionStarts[first]) ++end;
    ParallelFor(static_cast<int>(end - first), [&](int i) {
      const uint64_t p = first + static_cast<uint64_t>(i);
      if (keptOf[p] != 0 && to[p] != partitionStarts[p]) {
        std::memmove(keys + to[p], keys + partitionStarts[p], sizeof(TEdgeKey) * keptOf[p]);
      }
    });
    first = end;
  }
  kept = to[partitionCount];
  return true;
}

// One level, for keys that arrive with locality (a mesh's keys in face order): one count
// and one scatter over all buckets, whose nearby counters then stay in the caches.
bool ScatterAndEmit(TEdgeKey* keys, int64_t count, uint64_t bucketCount, TScratch& scratch,
                    int64_t& kept) {
  // ends[b] first counts bucket b, then becomes its start and, after the scatter, its end.
  uint32_t* const ends = CountersOf(scratch.Counters, bucketCount + 1);
  uint32_t* const scattered = ScratchOf<uint32_t>(scratch.Entries, static_cast<size_t>(count));
  if (ends == nullptr || scattered == nullptr) return false;
  std::memset(ends, 0, sizeof(uint32_t) * (bucketCount + 1));
  uint32_t* const cursor = ends + 1;
  uint32_t highestBucket = 0;
  VisitInEightStreams(count, [&](int64_t i) {
    const uint32_t bucket = BucketOf(keys[i]);
    highestBucket = std::max(highestBucket, bucket);
    ++cursor[std::min<uint64_t>(bucket, bucketCount - 1)];
  });
  if (highestBucket >= bucketCount) return false;
  uint32_t running = 0;
  for (uint64_t b = 0; b < bucketCount; ++b) {
    const uint32_t size = cursor[b];
    cursor[b] = running;
    running += size;
  }
  VisitInEightStreams(count, [&](int64_t i) {
    const TEdgeKey key = keys[i];
    scattered[cursor[BucketOf(key)]++] = LargerOf(key);
  });
  // Now cursor[b] is the end of bucket b and ends[b] (= cursor[b - 1]) its start.
  TEdgeKey* out = keys;
  for (uint64_t b = 0; b < bucketCount; ++b) {
    if (ends[b] == cursor[b]) continue;
    EmitBucket(static_cast<uint32_t>(b), scattered + ends[b], scattered + cursor[b], out);
  }
  kept = out - keys;
  return true;
}

// One pass for keys with locality when there are few buckets for the keys (a mesh): each
// bucket has a slot of kSlotEntries larger numbers, so no counting pass is needed to place
// them, and a bucket's numbers are sorted in a register. The keys of a bucket that is full
// (a vertex of high valence) go to a spill list, which is sorted and merged in its bucket.
constexpr uint32_t kSlotEntries = 8;

// The sorted distinct keys of one bucket from its slot and its spilled keys (those of
// spill[0 .. spillCount - 1] in the bucket, which are in ascending order), appended to out.
// numbers has room for kSlotEntries + spillCount.
void EmitSpilledBucket(uint32_t bucket, const uint32_t* slot, const TEdgeKey* spill,
                       int64_t spillCount, uint32_t* numbers, TEdgeKey*& out) {
  std::copy(slot, slot + kSlotEntries, numbers);
  for (int64_t i = 0; i < spillCount; ++i) numbers[kSlotEntries + i] = LargerOf(spill[i]);
  uint32_t* const last = numbers + kSlotEntries + spillCount;
  std::sort(numbers, last);
  EmitSorted(bucket, numbers, last, out);
}

// For each set of kept lanes (bit i: lane i is kept), the lanes in order, packed low; the
// selector of a compaction of eight 32-bit lanes.
struct TCompactionTable {
  uint64_t Lanes[256];
  constexpr TCompactionTable() : Lanes{} {
    for (uint32_t mask = 0; mask < 256; ++mask) {
      uint64_t lanes = 0;
      int at = 0;
      for (uint32_t lane = 0; lane < 8; ++lane) {
        if ((mask >> lane) & 1) lanes |= static_cast<uint64_t>(lane) << (8 * at++);
      }
      Lanes[mask] = lanes;
    }
  }
};
constexpr TCompactionTable kCompaction;

#if WIREFRAME_AVX2_KERNELS
// One compare-exchange step of a bitonic network on eight lanes: every lane meets the lane
// its partner permutation brings and keeps the maximum where maxLanes has its bit.
template <int kMaxLanes>
__attribute__((target("avx2"))) inline __m256i ExchangeLanes(__m256i v, __m256i partner) {
  return _mm256_blend_epi32(_mm256_min_epu32(v, partner), _mm256_max_epu32(v, partner), kMaxLanes);
}

// Partners: the neighbouring lane (swapping 0-1, 2-3, ...), the lane two away (0-2, 1-3, ...)
// and the lane in the other half (0-4, 1-5, ...).
__attribute__((target("avx2"))) inline __m256i SortLanes(__m256i v) {
  v = ExchangeLanes<0x66>(v, _mm256_shuffle_epi32(v, 0xB1));
  v = ExchangeLanes<0x3C>(v, _mm256_shuffle_epi32(v, 0x4E));
  v = ExchangeLanes<0x5A>(v, _mm256_shuffle_epi32(v, 0xB1));
  v = ExchangeLanes<0xF0>(v, _mm256_permute2x128_si256(v, v, 1));
  v = ExchangeLanes<0xCC>(v, _mm256_shuffle_epi32(v, 0x4E));
  return ExchangeLanes<0xAA>(v, _mm256_shuffle_epi32(v, 0xB1));
}

// The distinct keys of a bucket of n (1 to 8) numbers in its slot, appended to out. Writes
// eight keys at out, of which only the kept ones count: out needs room for eight.
__attribute__((target("avx2"))) inline void EmitSlotInLanes(uint32_t bucket, const uint32_t* slot,
                                                            uint32_t n, TEdgeKey*& out) {
  const __m256i laneNumbers = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Lanes from n on are unset: they become the largest number and sort behind the others.
  const __m256i unset = _mm256_cmpgt_epi32(laneNumbers, _mm256_set1_epi32(static_cast<int>(n) - 1));
  __m256i v = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(slot)), unset);
  v = SortLanes(v);
  const __m256i previous =
      _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
  const auto repeats = static_cast<uint32_t>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, previous))));
  const uint32_t kept = ((~repeats | 1u) & ((1u << n) - 1u)) & 0xFFu;
  const __m256i selector =
      _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kCompaction.Lanes[kept])));
  const __m256i packed = _mm256_permutevar8x32_epi32(v, selector);
  const __m256i base = _mm256_set1_epi64x(KeyOf(bucket, 0));
  const __m256i low = _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(packed)), base);
  const __m256i high =
      _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(packed, 1)), base);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4), high);
  out += std::popcount(kept);
}
#endif

// Emits the buckets in order: from the slots, with a bucket's spilled keys merged in. Inlined
// into the two callers below, so that only the one built for AVX2 has AVX2 code.
template <bool kLanes>
__attribute__((always_inline)) inline void EmitSlots(const uint8_t* fill, const uint32_t* slots,
                                                     uint64_t bucketCount, const TEdgeKey* spill,
                                                     int64_t spillCount, uint32_t* merge,
                                                     TEdgeKey* keys, int64_t count, int64_t& kept) {
  TEdgeKey* out = keys;
  [[maybe_unused]] TEdgeKey* const roomyEnd = keys + count - 8;
  int64_t nextSpill = 0;
  for (uint64_t b = 0; b < bucketCount; ++b) {
    const uint32_t n = fill[b];
    if (n == 0) continue;
    const uint32_t* const slot = slots + b * kSlotEntries;
    const auto bucket = static_cast<uint32_t>(b);
    if (nextSpill < spillCount && BucketOf(spill[nextSpill]) == bucket) {
      int64_t end = nextSpill;
      while (end < spillCount && BucketOf(spill[end]) == bucket) ++end;
      EmitSpilledBucket(bucket, slot, spill + nextSpill, end - nextSpill, merge, out);
      nextSpill = end;
      continue;
    }
#if WIREFRAME_AVX2_KERNELS
    if constexpr (kLanes) {
      if (out <= roomyEnd) {
        EmitSlotInLanes(bucket, slot, n, out);
        continue;
      }
    }
#endif
    uint32_t v[kSlotEntries];
    for (uint32_t i = 0; i < kSlotEntries; ++i) v[i] = i < n ? slot[i] : UINT32_MAX;
    SortEight(v);
    EmitSorted(bucket, v, v + n, out);
  }
  kept = out - keys;
}

#if WIREFRAME_AVX2_KERNELS
__attribute__((target("avx2,popcnt"))) void EmitSlotsInLanes(
    const uint8_t* fill, const uint32_t* slots, uint64_t bucketCount, const TEdgeKey* spill,
    int64_t spillCount, uint32_t* merge, TEdgeKey* keys, int64_t count, int64_t& kept) {
  EmitSlots<true>(fill, slots, bucketCount, spill, spillCount, merge, keys, count, kept);
}
#endif

void EmitSlotsPlain(const uint8_t* fill, const uint32_t* slots, uint64_t bucketCount,
                    const TEdgeKey* spill, int64_t spillCount, uint32_t* merge, TEdgeKey* keys,
                    int64_t count, int64_t& kept) {
  EmitSlots<false>(fill, slots, bucketCount, spill, spillCount, merge, keys, count, kept);
}

bool SlotScatterAndEmit(TEdgeKey* keys, int64_t count, uint64_t bucketCount, TScratch& scratch,
                        int64_t& kept) {
  uint32_t* const slots =
      ScratchOf<uint32_t>(scratch.Entries, static_cast<size_t>(bucketCount) * kSlotEntries);
  // The fill of every bucket, 0 to kSlotEntries, one byte each.
  auto* const fill = reinterpret_cast<uint8_t*>(
      CountersOf(scratch.Counters, static_cast<size_t>((bucketCount + 3) / 4)));
  TEdgeKey* spill = nullptr;
  if (slots != nullptr && fill != nullptr) {
    try {
      scratch.Spill.ReserveForAppend(count);
      spill = scratch.Spill.Data();
    } catch (const std::bad_alloc&) {
    }
  }
  if (spill == nullptr) return false;
  std::memset(fill, 0, static_cast<size_t>(bucketCount));
  int64_t spillCount = 0;
  uint32_t highestBucket = 0;
  const uint64_t lastBucket = bucketCount - 1;
  VisitInEightStreams(count, [&](int64_t i) {
    const TEdgeKey key = keys[i];
    const uint32_t bucket = BucketOf(key);
    highestBucket = std::max(highestBucket, bucket);
    const uint64_t at = std::min<uint64_t>(bucket, lastBucket);
    const uint32_t n = fill[at];
    if (n < kSlotEntries) [[likely]] {
      slots[at * kSlotEntries + n] = LargerOf(key);
      fill[at] = static_cast<uint8_t>(n + 1);
    } else {
      spill[spillCount++] = key;
    }
  });
  if (highestBucket >= bucketCount) return false;
  // Room to merge the largest spilled bucket, had before any key is overwritten.
  std::unique_ptr<uint32_t[]> merge(new (std::nothrow) uint32_t[kSlotEntries + spillCount]);
  if (!merge) return false;
  // The keys are all read: the output may overwrite them.
  if (spillCount > 1) SortEdges(spill, 0, spillCount - 1);
#if WIREFRAME_AVX2_KERNELS
  if (UseAvx2()) {
    CountPath(TPath::SlotsInAvx2Lanes);
    EmitSlotsInLanes(fill, slots, bucketCount, spill, spillCount, merge.get(), keys, count, kept);
    return true;
  }
#endif
  CountPath(TPath::SlotsPlain);
  EmitSlotsPlain(fill, slots, bucketCount, spill, spillCount, merge.get(), keys, count, kept);
  return true;
}

// Whether most neighbouring keys fall in the same partition, judged from a few short
// samples spread over the table.
bool KeysHaveLocality(const TEdgeKey* keys, int64_t count, int shift) {
  constexpr int64_t kSamples = 64;
  constexpr int64_t kSampleLength = 32;
  const int64_t stride = count / kSamples;
  int64_t same = 0;
  int64_t pairs = 0;
  for (int64_t s = 0; s < kSamples; ++s) {
    const int64_t begin = s * stride;
    const int64_t end = std::min(begin + kSampleLength, count);
    for (int64_t i = begin + 1; i < end; ++i) {
      same += (BucketOf(keys[i]) >> shift) == (BucketOf(keys[i - 1]) >> shift);
      ++pairs;
    }
  }
  return 4 * same >= 3 * pairs;
}

// A strategy's outcome, counted when it did the work.
bool Counted(TPath path, bool done) {
  if (done) CountPath(path);
  return done;
}

// Returns false, with the keys untouched, when the buckets would be too sparse for the keys,
// their temporary storage cannot be had, or a key names a vertex at or above vertexCount.
// The partitions for count keys naming vertices below vertexCount; false when the buckets
// would be too sparse for the keys.
bool MakePartitionPlan(int64_t count, int32_t vertexCount, TPartitionPlan& plan) {
  plan.BucketCount = kNarrowBuckets + static_cast<uint64_t>(std::max(vertexCount, 0));
  // Many more vertices than keys (a sparse table) make the bucket walk cost more than a
  // comparison sort.
  if (plan.BucketCount > kNarrowBuckets + 2 * static_cast<uint64_t>(count)) return false;
  plan.Shift = kMinPartitionShift;
  while (((plan.BucketCount - 1) >> plan.Shift) + 1 > kMaxPartitions) ++plan.Shift;
  plan.PartitionCount = ((plan.BucketCount - 1) >> plan.Shift) + 1;
  // A larger number is below 65536 in a narrow key and below vertexCount in a wide one.
  const uint32_t largestLarger = static_cast<uint32_t>(std::max(vertexCount, 65536) - 1);
  plan.LargerBits = std::bit_width(largestLarger);
  return true;
}

bool SplitAndEmitRuns(const std::vector<TKeyRun>& runs, TEdgeKey* out, int64_t count,
                      const TPartitionPlan& plan, const std::function<void()>& keysRead,
                      const std::vector<TKeyRoom>& rooms, int64_t& kept) {
  TScratch scratch;
  return Counted(
      TPath::DeduplicateInParts,
      plan.Shift + plan.LargerBits <= 32
          ? SplitAndEmitInParts<uint32_t>(runs, out, count, plan, scratch, keysRead, rooms, kept)
          : SplitAndEmitInParts<uint64_t>(runs, out, count, plan, scratch, keysRead, rooms, kept));
}

bool RemoveDuplicatesByBuckets(TEdgeKey* keys, int64_t count, int32_t vertexCount, int64_t& kept) {
  TPartitionPlan plan{};
  if (!MakePartitionPlan(count, vertexCount, plan)) return false;
  const int threads = ThreadCount();
  if (threads > 1 && count >= ParallelDedupKeys) {
    std::vector<TKeyRun> runs(static_cast<size_t>(threads));
    for (int part = 0; part < threads; ++part) {
      const auto [begin, end] = PartRange(count, threads, part);
      runs[static_cast<size_t>(part)].push_back({keys + begin, end - begin});
    }
    return SplitAndEmitRuns(runs, keys, count, plan, nullptr, {}, kept);
  }
  TScratch scratch;
  if (KeysHaveLocality(keys, count, plan.Shift)) {
    // The slots take 32 bytes a bucket: worth it when the buckets are few for the keys.
    if (2 * plan.BucketCount <= static_cast<uint64_t>(count)) {
      return Counted(TPath::DeduplicateBySlots,
                     SlotScatterAndEmit(keys, count, plan.BucketCount, scratch, kept));
    }
    return Counted(TPath::DeduplicateByScatter,
                   ScatterAndEmit(keys, count, plan.BucketCount, scratch, kept));
  }
  if (plan.Shift + plan.LargerBits <= 32) {
    return Counted(TPath::DeduplicateByPartitions,
                   SplitAndEmit<uint32_t>(keys, count, plan, scratch, kept));
  }
  return Counted(TPath::DeduplicateByPartitions,
                 SplitAndEmit<uint64_t>(keys, count, plan, scratch, kept));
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
    CountPath(TPath::DeduplicateBySort);
    SortEdges(Edges.Data(), 0, count - 1);
    kept = DropRepeats(Edges.Data(), count);
  }
  EdgeCount = static_cast<int32_t>(kept);
}

void RemoveDuplicateEdgesInSpans(const std::vector<TKeySpan>& spans,
                                 const std::function<void()>& spansRead,
                                 const std::vector<TKeyRoom>& rooms) {
  const int64_t count = EdgeCount;
  const int threads = ThreadCount();
  TPartitionPlan plan{};
  int64_t kept = 0;
  if (threads > 1 && count >= kBucketSortThreshold && count >= ParallelDedupKeys &&
      MakePartitionPlan(count, VertexCount, plan)) {
    // The spans in threads runs of about equal counts, in order.
    std::vector<TKeyRun> runs(static_cast<size_t>(threads));
    int64_t before = 0;
    for (const TKeySpan& span : spans) {
      const auto run =
          static_cast<size_t>(std::min<int64_t>(before * threads / count, threads - 1));
      if (span.Count > 0) runs[run].push_back(span);
      before += span.Count;
    }
    if (SplitAndEmitRuns(runs, Edges.Data(), count, plan, spansRead, rooms, kept)) {
      EdgeCount = static_cast<int32_t>(kept);
      return;
    }
  }
  int64_t at = 0;
  for (const TKeySpan& span : spans) {
    if (span.Count > 0) {
      std::memcpy(Edges.Data() + at, span.Keys, sizeof(TEdgeKey) * static_cast<size_t>(span.Count));
    }
    at += span.Count;
  }
  spansRead();
  RemoveDuplicateEdges();
}

void ResetEdgeSortState() {
  ParallelDedupKeys = kDefaultParallelDedupKeys;
}
