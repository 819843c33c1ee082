#pragma once
// Which road a job took, counted so that tests can assert it: a changed threshold or a CPU
// without a feature cannot then silently drop a road from what a test covers. Counted once a
// call or a block, never once an element, so the count costs nothing measurable.

#include <atomic>
#include <cstdint>

enum class TPath : int {
  // De-duplication of the edge keys (RemoveDuplicateEdges), one count a call.
  DeduplicateBySort,        // comparison sort: few keys, sparse buckets or no scratch
  DeduplicateByPartitions,  // buckets in two levels: keys without locality
  DeduplicateByScatter,     // buckets in one level: keys with locality, many buckets
  DeduplicateBySlots,       // a slot a bucket: keys with locality, few buckets
  DeduplicateInParts,       // buckets in two levels, split over the threads
  SlotsInAvx2Lanes,         // the slots' buckets sorted in AVX2 registers
  SlotsPlain,               // the slots' buckets sorted by the plain network
  // Projection (TransformVertices), one count a block of vertices, or a vertex for tier 3.
  ProjectInSingleAvx2,   // tier 1: single precision, eight vertices a step
  ProjectInDoubleAvx2,   // tier 2, four vertices a step
  ProjectInDoublePlain,  // tier 2 alone, one vertex at a time (the plain block)
  ProjectInExtended,     // tier 3, one count a vertex that needs it
  // Packing of projected vertices for the drawing pass, one count a block.
  PackInAvx2,
  PackPlain,
  Count
};

inline std::atomic<int64_t> PathCounts[static_cast<int>(TPath::Count)];

// A load and a store, not an atomic addition: a locked instruction would drain the store
// buffer (the projection's streamed stores with it) at every block. Counts of threads that
// run at once may then miss an increment, never tear; tests ask only whether a road ran.
inline void CountPath(TPath path) {
  std::atomic<int64_t>& count = PathCounts[static_cast<int>(path)];
  count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
inline int64_t PathCount(TPath path) {
  return PathCounts[static_cast<int>(path)].load(std::memory_order_relaxed);
}
// Back to program start: every count 0.
inline void ResetPathCounts() {
  for (std::atomic<int64_t>& count : PathCounts) count.store(0, std::memory_order_relaxed);
}
