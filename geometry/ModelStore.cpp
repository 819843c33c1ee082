#include "geometry/ModelStore.h"

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "platform/ThreadPool.h"

TTable<float> Vertices;
int32_t VertexCount = 0;
int32_t VertexCapacity = 0;
TTable<TEdgeKey> Edges;
int32_t EdgeCount = 0;
int32_t EdgeCapacity = 0;
TTable<int32_t> Projected;
bool ProjectionValid = false;
float XMin = 0, XMax = 0, YMin = 0, YMax = 0, ZMin = 0, ZMax = 0;

namespace {

constexpr int32_t kInitialCapacity = 100000;

}  // namespace

void MakeRoomForVertex() {
  if (!Vertices.HasStorage()) {
    VertexCapacity = kInitialCapacity;
    Vertices.Resize(6 * static_cast<int64_t>(VertexCapacity));
  }
  if (VertexCount == std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  Vertices.ReserveForAppend(3 * static_cast<int64_t>(VertexCount) + 3);
}

void MakeRoomForEdge() {
  if (!Edges.HasStorage()) {
    EdgeCapacity = kInitialCapacity;
    Edges.Resize(EdgeCapacity);
  }
  if (EdgeCount == std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  Edges.ReserveForAppend(static_cast<int64_t>(EdgeCount) + 1);
}

void MakeRoomForEdges(int64_t count) {
  if (count <= 0) return;
  if (count > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  if (!Edges.HasStorage()) {
    EdgeCapacity = kInitialCapacity;
    Edges.Resize(EdgeCapacity);
  }
  // Appends double the table each time it is full; one growth to the size they reach.
  Edges.ReserveForAppend(count);
}

namespace {

// The bounds met while visiting vertices first .. last - 1 from the last down, seeded from
// the first visited one, with strict comparisons: of equal values (-0 and +0) the one met
// first stays.
struct TBounds {
  float Min[3];
  float Max[3];
  bool NotANumber = false;  // a coordinate that compares with nothing was met
};

TBounds BoundsFromTheTopDown(const float* v, int64_t first, int64_t last) {
  TBounds bounds;
  const float* top = v + 3 * (last - 1);
  for (int k = 0; k < 3; ++k) bounds.Min[k] = bounds.Max[k] = top[k];
  bool notANumber = false;
  for (int64_t i = last - 1; i >= first; --i) {
    const float* p = v + 3 * i;
    for (int k = 0; k < 3; ++k) {
      notANumber |= p[k] != p[k];
      if (p[k] < bounds.Min[k]) bounds.Min[k] = p[k];
      if (p[k] > bounds.Max[k]) bounds.Max[k] = p[k];
    }
  }
  bounds.NotANumber = notANumber;
  return bounds;
}

}  // namespace

int64_t ParallelBoundsVertices = kDefaultParallelBoundsVertices;

void ComputeBounds() {
  if (VertexCount <= 0) return;
  const float* v = Vertices.Data();
  float xMin = v[0], xMax = v[0];
  float yMin = v[1], yMax = v[1];
  float zMin = v[2], zMax = v[2];
  const int threads = ThreadCount();
  bool done = false;
  if (threads > 1 && VertexCount >= ParallelBoundsVertices) {
    // Blocks of vertices 1 .. VertexCount - 1, each visited from its top down, then joined in
    // the order the one-thread visit meets them (the highest block first) with the same strict
    // comparisons: the first vertex to reach a bound is the one the one-thread visit keeps.
    std::vector<TBounds> blocks(static_cast<size_t>(threads));
    ParallelFor(threads, [&](int block) {
      const auto [first, last] = PartRange(VertexCount - 1, threads, block);
      if (last > first)
        blocks[static_cast<size_t>(block)] = BoundsFromTheTopDown(v, first + 1, last + 1);
    });
    float minimum[3] = {xMin, yMin, zMin};
    float maximum[3] = {xMax, yMax, zMax};
    bool notANumber = false;
    for (int block = threads - 1; block >= 0; --block) {
      const auto [first, last] = PartRange(VertexCount - 1, threads, block);
      if (last == first) continue;
      const TBounds& b = blocks[static_cast<size_t>(block)];
      notANumber |= b.NotANumber;
      for (int k = 0; k < 3; ++k) {
        if (b.Min[k] < minimum[k]) minimum[k] = b.Min[k];
        if (b.Max[k] > maximum[k]) maximum[k] = b.Max[k];
      }
    }
    // A coordinate that compares with nothing may seed a block where the one visit kept
    // another: then the one visit decides.
    if (!notANumber) {
      xMin = minimum[0], yMin = minimum[1], zMin = minimum[2];
      xMax = maximum[0], yMax = maximum[1], zMax = maximum[2];
      done = true;
    }
  }
  for (int64_t i = VertexCount - 1; !done && i >= 1; --i) {
    const float* p = v + 3 * i;
    if (p[0] < xMin) xMin = p[0];
    if (p[0] > xMax) xMax = p[0];
    if (p[1] < yMin) yMin = p[1];
    if (p[1] > yMax) yMax = p[1];
    if (p[2] < zMin) zMin = p[2];
    if (p[2] > zMax) zMax = p[2];
  }
  XMin = xMin;
  XMax = xMax;
  YMin = yMin;
  YMax = yMax;
  ZMin = zMin;
  ZMax = zMax;
}

void ResetStoreCounts() {
  VertexCount = 0;
  VertexCapacity = 0;
  EdgeCount = 0;
  EdgeCapacity = 0;
}

void ReleaseModelTables() {
  Vertices.Release();
  Projected.Release();
  Edges.Release();
}

void ResetModelStore() {
  ParallelBoundsVertices = kDefaultParallelBoundsVertices;
  ReleaseModelTables();
  ResetStoreCounts();
  ProjectionValid = false;
  XMin = XMax = YMin = YMax = ZMin = ZMax = 0;
}
