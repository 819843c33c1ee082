// The de-duplication by buckets in two levels on one thread, for keys without locality: count
// the keys of each partition, place the partitions, scatter the keys into them, then emit
// each partition's buckets in order (BucketEmit.h).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "geometry/BucketEmit.h"
#include "geometry/EdgeSortStrategies.h"

namespace edge_sort {
namespace {

// The partitions' places in the entries: partitionEnds[p + 1] counts partition p's keys, then
// is its start and, after the scatter, its end. False when a key names a bucket outside the
// plan.
bool CountPartitions(const TEdgeKey* keys, int64_t count, const TPartitionPlan& plan,
                     uint32_t* partitionEnds, uint32_t& largestPartition) {
  const int shift = plan.Shift;
  const uint64_t partitionCount = plan.PartitionCount;
  uint32_t* const partitionCursor = partitionEnds + 1;
  uint32_t highestBucket = 0;
  VisitInEightStreams(count, [&](int64_t i) {
    const uint32_t bucket = BucketOf(keys[i]);
    highestBucket = std::max(highestBucket, bucket);
    ++partitionCursor[std::min<uint64_t>(bucket >> shift, partitionCount - 1)];
  });
  if (highestBucket >= plan.BucketCount) return false;
  uint32_t running = 0;
  largestPartition = 0;
  for (uint64_t p = 0; p < partitionCount; ++p) {
    const uint32_t size = partitionCursor[p];
    largestPartition = std::max(largestPartition, size);
    partitionCursor[p] = running;
    running += size;
  }
  return true;
}

template <typename TEntry>
void ScatterIntoPartitions(const TEdgeKey* keys, int64_t count, const TPartitionPlan& plan,
                           uint32_t* partitionCursor, TEntry* entries) {
  const int shift = plan.Shift;
  const int largerBits = plan.LargerBits;
  const uint32_t localMask = plan.LocalMask();
  VisitInEightStreams(count, [&](int64_t i) {
    const TEdgeKey key = keys[i];
    const uint32_t bucket = BucketOf(key);
    entries[partitionCursor[bucket >> shift]++] =
        (static_cast<TEntry>(bucket & localMask) << largerBits) | LargerOf(key);
  });
}

template <typename TEntry>
bool SplitAndEmitAs(TEdgeKey* keys, int64_t count, const TPartitionPlan& plan, int64_t& kept) {
  TScratch scratch;
  TEntry* const entries = ScratchOf<TEntry>(scratch.Entries, static_cast<size_t>(count));
  std::unique_ptr<uint32_t[]> partitionEnds(new (std::nothrow) uint32_t[plan.PartitionCount + 1]());
  std::unique_ptr<uint32_t[]> bucketEnds(new (std::nothrow) uint32_t[plan.LocalMask() + 2]);
  if (entries == nullptr || !partitionEnds || !bucketEnds) return false;
  uint32_t largestPartition = 0;
  if (!CountPartitions(keys, count, plan, partitionEnds.get(), largestPartition)) return false;
  std::unique_ptr<uint32_t[]> larger(new (std::nothrow) uint32_t[largestPartition]);
  if (!larger) return false;
  uint32_t* const partitionCursor = partitionEnds.get() + 1;
  ScatterIntoPartitions(keys, count, plan, partitionCursor, entries);
  // Now partitionCursor[p] is the end of partition p and partitionEnds[p] its start. The
  // keys are all read: the output may overwrite them.
  TEdgeKey* out = keys;
  for (uint64_t p = 0; p < plan.PartitionCount; ++p) {
    const int64_t size = partitionCursor[p] - partitionEnds[p];
    if (size == 0) continue;
    EmitPartition(plan, p, entries + partitionEnds[p], size, bucketEnds.get(), larger.get(), out);
  }
  kept = out - keys;
  return true;
}

}  // namespace

bool SplitAndEmit(TEdgeKey* keys, int64_t count, const TPartitionPlan& plan, int64_t& kept) {
  return plan.NarrowEntries() ? SplitAndEmitAs<uint32_t>(keys, count, plan, kept)
                              : SplitAndEmitAs<uint64_t>(keys, count, plan, kept);
}

}  // namespace edge_sort
