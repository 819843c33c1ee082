#pragma once
// The projection with a consumer of its results: a caller that turns every projected vertex
// into something else (a drawing pass packs them) reads them block by block while they are
// still in the cache, instead of reading the whole destination back afterwards.

#include <cstdint>

#include "geometry/AffineMatrix.h"

// Receives the settled values of vertices first .. first + count - 1 (values[3i..3i+2] for
// vertex first + i, the values the destination gets), in blocks from the top down, each
// vertex exactly once. A block is passed before any vertex below it is projected, so a fault
// leaves the blocks above the faulting vertex passed and its own block not.
struct TProjectionSink {
  void (*Consume)(void* context, int64_t first, const int32_t* values, int32_t count) = nullptr;
  void* Context = nullptr;
};

// TransformVertices (AffineMatrix.h), the same results and faults, also passing every block
// of settled values to sink.
void TransformVertices(const float* source, int32_t count, int32_t* destination,
                       const TProjectionSink& sink);

// The same projection split into parts of whole blocks run on the thread pool, on at most
// maxThreads threads (and ThreadCount()), sink receiving the blocks of different parts at once,
// from different threads. The values and faults are those of TransformVertices: a value that is not
// a number needs a matrix entry or a vertex coordinate that is not finite, and then the whole
// projection takes the single road, so a fault leaves what it leaves there.
void TransformVerticesInParts(const float* source, int32_t count, int32_t* destination,
                              const TProjectionSink& sink, int maxThreads);

// True when the projection of count vertices through ViewMatrix cannot fault: every fault
// needs a matrix entry or a vertex coordinate that is not finite, and there is none. The
// coordinates are read in parts on at most maxThreads threads of the pool.
bool ProjectionCannotFault(const float* source, int32_t count, int maxThreads);
