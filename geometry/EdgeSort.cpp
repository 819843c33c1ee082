// The choice of the de-duplication's strategy (EdgeSortStrategies.h), by the keys' count,
// spread and order and the thread count; every strategy gives the same table.

#include "geometry/EdgeSort.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "geometry/EdgeSortStrategies.h"
#include "geometry/ModelStore.h"
#include "platform/PathCounters.h"
#include "platform/ThreadPool.h"

int64_t ParallelDedupKeys = kDefaultParallelDedupKeys;

namespace {

using namespace edge_sort;

// Below this many keys the histogram costs more than it saves.
constexpr int64_t kBucketSortThreshold = 4096;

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

bool InParts(const std::vector<TPartKeys>& parts, TEdgeKey* out, int64_t count,
             const TPartitionPlan& plan, const std::function<void()>& keysRead,
             const std::vector<TKeyRoom>& rooms, int64_t& kept) {
  return Counted(TPath::DeduplicateInParts,
                 SplitAndEmitInParts(parts, out, count, plan, keysRead, rooms, kept));
}

// The bucket strategies for keys[0 .. count - 1]. Returns false, with the keys untouched,
// when the buckets would be too sparse for the keys, their temporary storage cannot be had,
// or a key names a vertex at or above vertexCount.
bool RemoveDuplicatesByBuckets(TEdgeKey* keys, int64_t count, int32_t vertexCount, int64_t& kept) {
  TPartitionPlan plan{};
  if (!MakePartitionPlan(count, vertexCount, plan)) return false;
  const int threads = ThreadCount();
  if (threads > 1 && count >= ParallelDedupKeys) {
    std::vector<TPartKeys> parts(static_cast<size_t>(threads));
    for (int part = 0; part < threads; ++part) {
      const auto [begin, end] = PartRange(count, threads, part);
      parts[static_cast<size_t>(part)].push_back({keys + begin, end - begin});
    }
    return InParts(parts, keys, count, plan, nullptr, {}, kept);
  }
  if (KeysHaveLocality(keys, count, plan.Shift)) {
    // The slots take 32 bytes a bucket: worth it when the buckets are few for the keys.
    if (2 * plan.BucketCount <= static_cast<uint64_t>(count)) {
      return Counted(TPath::DeduplicateBySlots,
                     SlotScatterAndEmit(keys, count, plan.BucketCount, kept));
    }
    return Counted(TPath::DeduplicateByScatter,
                   ScatterAndEmit(keys, count, plan.BucketCount, kept));
  }
  return Counted(TPath::DeduplicateByPartitions, SplitAndEmit(keys, count, plan, kept));
}

}  // namespace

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
    // The spans in threads parts of about equal counts, in order.
    std::vector<TPartKeys> parts(static_cast<size_t>(threads));
    int64_t before = 0;
    for (const TKeySpan& span : spans) {
      const auto part =
          static_cast<size_t>(std::min<int64_t>(before * threads / count, threads - 1));
      if (span.Count > 0) parts[part].push_back(span);
      before += span.Count;
    }
    if (InParts(parts, Edges.Data(), count, plan, spansRead, rooms, kept)) {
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
  if (spansRead) spansRead();
  RemoveDuplicateEdges();
}

void ResetEdgeSortState() {
  ParallelDedupKeys = kDefaultParallelDedupKeys;
}
