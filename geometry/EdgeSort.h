#pragma once
// Sorting and de-duplication of the edge keys.

#include <cstdint>

#include "geometry/EdgeKey.h"

// Sorts table[lo .. hi] ascending (signed). A quicksort around the middle entry whose
// depth is bounded (it falls back to a heap sort), so no input makes it recurse without
// bound or go quadratic.
void SortEdges(TEdgeKey* table, int64_t lo, int64_t hi);

// Sorts Edges[0 .. EdgeCount - 1] (ModelStore.h) and keeps each distinct key once; sets
// EdgeCount. One of four strategies does it, by the keys' count, spread and order
// (PathCounters.h names them); all give the same table. From ParallelDedupKeys keys on, with
// more than one thread (platform/ThreadPool.h), the work is split over the threads by
// disjoint ranges of buckets; the result is the same.
void RemoveDuplicateEdges();
inline constexpr int64_t kDefaultParallelDedupKeys = 200000;
extern int64_t ParallelDedupKeys;  // tests lower it; the reset restores the default

// Back to program start: ParallelDedupKeys at its default.
void ResetEdgeSortState();
