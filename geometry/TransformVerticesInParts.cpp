// The projection by vertex blocks on the thread pool. Every vertex's values depend on that
// vertex and the matrix alone, so any split gives the same values; only a fault depends on
// the order (the single road stops at the highest vertex that is not a number, leaving the
// values below it untouched), and a fault needs something that is not finite, which one
// pass over the inputs rules out first.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "geometry/AffineMatrix.h"
#include "geometry/TransformVertices.h"
#include "platform/ThreadPool.h"

namespace {

constexpr int64_t kBlockVertices = 256;  // the parts start at block boundaries

bool MatrixIsFinite(const TAffineMatrix& m) {
  for (float entry : m.M) {
    if (!std::isfinite(entry)) return false;
  }
  return true;
}

// Whether every one of count singles is finite: no all-ones exponent.
bool AllFinite(const float* values, int64_t count) {
  uint32_t notFinite = 0;
  for (int64_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, values + i, sizeof(bits));
    notFinite |= static_cast<uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
  }
  return notFinite == 0;
}

struct TPartSink {
  const TProjectionSink* Sink;
  int64_t First;
};

void ConsumePart(void* context, int64_t first, const int32_t* values, int32_t count) {
  const TPartSink& part = *static_cast<const TPartSink*>(context);
  part.Sink->Consume(part.Sink->Context, part.First + first, values, count);
}

int64_t BlockCount(int32_t count) {
  return (int64_t{count} + kBlockVertices - 1) / kBlockVertices;
}

// Vertices [first, end) of part `part` of `parts`, whole blocks each.
std::pair<int64_t, int64_t> PartVertices(int64_t blocks, int parts, int part, int64_t count) {
  const auto [firstBlock, endBlock] = PartRange(blocks, parts, part);
  return {firstBlock * kBlockVertices, std::min<int64_t>(endBlock * kBlockVertices, count)};
}

// The threads for at most maxThreads: no more than the pool has, nor than there are blocks.
int ThreadsFor(int32_t count, int maxThreads) {
  return static_cast<int>(std::min<int64_t>({maxThreads, ThreadCount(), BlockCount(count)}));
}

// Four parts a thread, one block each at least, which the threads take as they finish the
// last: a thread that another program holds up takes fewer.
int PartsFor(int32_t count, int threads) {
  return static_cast<int>(std::min<int64_t>(4 * int64_t{threads}, BlockCount(count)));
}

}  // namespace

bool ProjectionCannotFault(const float* source, int32_t count, int maxThreads) {
  if (!MatrixIsFinite(ViewMatrix)) return false;
  if (count <= 0) return true;
  const int threads = ThreadsFor(count, maxThreads);
  if (threads <= 1) return AllFinite(source, 3 * int64_t{count});
  const int64_t blocks = BlockCount(count);
  const int parts = PartsFor(count, threads);
  bool finite[4 * 64];
  ParallelFor(
      parts,
      [&](int part) {
        const auto [first, end] = PartVertices(blocks, parts, part, count);
        finite[part] = AllFinite(source + 3 * first, 3 * (end - first));
      },
      threads);
  return std::all_of(finite, finite + parts, [](bool f) { return f; });
}

void TransformVerticesInParts(const float* source, int32_t count, int32_t* destination,
                              const TProjectionSink& sink, int maxThreads) {
  const int threads = ThreadsFor(count, maxThreads);
  if (threads <= 1 || !ProjectionCannotFault(source, count, threads)) {
    TransformVertices(source, count, destination, sink);
    return;
  }
  const int64_t blocks = BlockCount(count);
  const int parts = PartsFor(count, threads);
  ParallelFor(
      parts,
      [&](int part) {
        const auto [first, end] = PartVertices(blocks, parts, part, count);
        TPartSink partSink{&sink, first};
        TransformVertices(
            source + 3 * first, static_cast<int32_t>(end - first), destination + 3 * first,
            sink.Consume != nullptr ? TProjectionSink{ConsumePart, &partSink} : TProjectionSink{});
      },
      threads);
}
