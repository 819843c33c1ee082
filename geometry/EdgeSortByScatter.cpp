// The de-duplication by buckets in one level, for keys that arrive with locality (a mesh's
// keys in face order): one count and one scatter over all buckets, whose nearby counters then
// stay in the caches, and each bucket emitted in order (BucketEmit.h).

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "geometry/BucketEmit.h"
#include "geometry/EdgeSortStrategies.h"

namespace edge_sort {

bool ScatterAndEmit(TEdgeKey* keys, int64_t count, uint64_t bucketCount, int64_t& kept) {
  TScratch scratch;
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

}  // namespace edge_sort
