#pragma once
// The de-duplication's strategies, one file each; RemoveDuplicateEdges and
// RemoveDuplicateEdgesInSpans (EdgeSort.cpp) choose among them in one place. Every bucket
// strategy returns false, with the keys untouched, when its scratch cannot be had or a key
// names a vertex at or above the plan's vertex count; the comparison sort then does the work.
// On true, the distinct keys are keys[0 .. kept - 1], ascending.

#include <cstdint>
#include <functional>
#include <vector>

#include "geometry/BucketEmit.h"
#include "geometry/EdgeKey.h"
#include "geometry/KeySpan.h"

namespace edge_sort {

// Comparison sort (EdgeSortByComparison.cpp): keeps the first of every run of equal keys in
// the sorted table[0 .. count - 1]; returns the number kept.
int64_t DropRepeats(TEdgeKey* table, int64_t count);

// Buckets in two levels, on one thread (EdgeSortByPartitions.cpp): keys without locality.
bool SplitAndEmit(TEdgeKey* keys, int64_t count, const TPartitionPlan& plan, int64_t& kept);

// Buckets in one level (EdgeSortByScatter.cpp): keys with locality, many buckets for them.
bool ScatterAndEmit(TEdgeKey* keys, int64_t count, uint64_t bucketCount, int64_t& kept);

// A slot of larger numbers a bucket (EdgeSortBySlots.cpp): keys with locality, few buckets.
bool SlotScatterAndEmit(TEdgeKey* keys, int64_t count, uint64_t bucketCount, int64_t& kept);

// The keys one part of SplitAndEmitInParts reads: spans, in table order.
using TPartKeys = std::vector<TKeySpan>;

// Buckets in two levels, on the thread pool (EdgeSortInParts.cpp): the parts' count keys in
// all (in table order) into out, which has room for count. With rooms, their pages hold the
// partitions' kept keys on the way to out. keysRead, unless empty, runs once the parts' keys are
// read and nothing can fail any more (with rooms: once their keys are copied to out).
bool SplitAndEmitInParts(const std::vector<TPartKeys>& partKeys, TEdgeKey* out, int64_t count,
                         const TPartitionPlan& plan, const std::function<void()>& keysRead,
                         const std::vector<TKeyRoom>& rooms, int64_t& kept);

}  // namespace edge_sort
