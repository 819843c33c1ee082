#pragma once
// Sorting and de-duplication of the edge keys.

#include <cstdint>
#include <functional>
#include <vector>

#include "geometry/EdgeKey.h"
#include "geometry/KeySpan.h"

// Sorts table[lo .. hi] ascending (signed). A quicksort around the middle entry whose
// depth is bounded (it falls back to a heap sort), so no input makes it recurse without
// bound or go quadratic.
void SortEdges(TEdgeKey* table, int64_t lo, int64_t hi);

// Sorts Edges[0 .. EdgeCount - 1] (ModelStore.h) and keeps each distinct key once; sets
// EdgeCount. One of five strategies does it (EdgeSortStrategies.h, one file each), chosen in
// EdgeSort.cpp by the keys' count, spread and order (PathCounters.h names them); all give the
// same table. From ParallelDedupKeys keys on, with
// more than one thread (platform/ThreadPool.h), the work is split over the threads by
// disjoint ranges of buckets; the result is the same.
void RemoveDuplicateEdges();

// RemoveDuplicateEdges for the keys of a reader that keeps them, in table order, in spans of
// its own: EdgeCount is their total and Edges has room for it. The same table results.
// spansRead() (unless empty) is called once the spans and rooms are no longer needed, so the reader
// can give their memory back then: before the output is written, or, when the keys were emitted
// into the rooms (whose pages are backed already) on their way to the table, once they are copied.
void RemoveDuplicateEdgesInSpans(const std::vector<TKeySpan>& spans,
                                 const std::function<void()>& spansRead,
                                 const std::vector<TKeyRoom>& rooms = {});

inline constexpr int64_t kDefaultParallelDedupKeys = 200000;
extern int64_t ParallelDedupKeys;  // tests lower it; the reset restores the default

// Back to program start: ParallelDedupKeys at its default.
void ResetEdgeSortState();
