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
  // The mesh readers' quick roads, one count a block of triangles, faces or text.
  WeldInParts,      // STL corners welded by parts of their hash (VertexWelding.h)
  StlTextInParts,   // ASCII STL read in parts of the text
  PlyFacesInParts,  // binary PLY vertices and faces of one size, in blocks
  Count
};

// Each thread counts in a block of its own: threads of one job that counted in one place
// would pass its cache line back and forth at every block (measured: a quarter of a
// projection's time on 4 threads). Threads past the last block share it.
struct alignas(64) TPathCountBlock {
  std::atomic<int64_t> Counts[static_cast<int>(TPath::Count)];
};
inline constexpr int kPathCountBlocks = 128;
inline TPathCountBlock PathCountBlocks[kPathCountBlocks];
inline std::atomic<int> PathCountingThreads{0};

inline TPathCountBlock& OwnPathCounts() {
  thread_local TPathCountBlock* own = [] {
    const int next = PathCountingThreads.fetch_add(1, std::memory_order_relaxed);
    return &PathCountBlocks[next < kPathCountBlocks ? next : kPathCountBlocks - 1];
  }();
  return *own;
}

// A load and a store, not an atomic addition: a locked instruction would drain the store
// buffer (the projection's streamed stores with it) at every block. Only the threads that
// share the last block may then miss an increment, never tear; tests ask only whether a
// road ran.
inline void CountPath(TPath path) {
  std::atomic<int64_t>& count = OwnPathCounts().Counts[static_cast<int>(path)];
  count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
inline int64_t PathCount(TPath path) {
  int64_t total = 0;
  for (const TPathCountBlock& block : PathCountBlocks) {
    total += block.Counts[static_cast<int>(path)].load(std::memory_order_relaxed);
  }
  return total;
}
// Back to program start: every count 0.
inline void ResetPathCounts() {
  for (TPathCountBlock& block : PathCountBlocks) {
    for (std::atomic<int64_t>& count : block.Counts) count.store(0, std::memory_order_relaxed);
  }
}
