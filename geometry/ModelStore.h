#pragma once
// The model store: vertices, distinct edges, bounds and the per-vertex projection.
// The reader is the only writer of vertices and edges; drawing reads them on every redraw.

#include <cstdint>

#include "geometry/EdgeKey.h"
#include "geometry/Table.h"

// Vertex i at entries 3i (x), 3i + 1 (y), 3i + 2 (z), in model units.
extern TTable<float> Vertices;
extern int32_t VertexCount;
// 100000 once Vertices is allocated (the first allocation holds 6 * VertexCapacity entries).
extern int32_t VertexCapacity;
// One key per edge; Edges[0 .. EdgeCount - 1] strictly ascending after a load.
extern TTable<TEdgeKey> Edges;
extern int32_t EdgeCount;
// 100000 once Edges is allocated (its first allocation size).
extern int32_t EdgeCapacity;
// Screen x, screen y and depth of vertex i at 3i, 3i + 1, 3i + 2 (sized by EnsureProjection).
extern TTable<int32_t> Projected;
// True while Projected holds every vertex projected through the current ViewMatrix.
extern bool ProjectionValid;
extern float XMin, XMax, YMin, YMax, ZMin, ZMax;

// The rare halves of the appends below: the first allocation (which sets the capacity)
// and growth. A count that has reached the 32-bit limit cannot grow further: std::bad_alloc.
void MakeRoomForVertex();
void MakeRoomForEdge();

// Appends one vertex; allocates Vertices (600000 zero entries) on first use and grows it
// when it is full. Inline: a reader calls it once per vertex record.
inline void AddVertex(float x, float y, float z) {
  const int64_t at = 3 * static_cast<int64_t>(VertexCount);
  if (at + 3 > Vertices.Size() || VertexCount == INT32_MAX) [[unlikely]] {
    MakeRoomForVertex();
  }
  float* slot = Vertices.Data() + at;
  slot[0] = x;
  slot[1] = y;
  slot[2] = z;
  ++VertexCount;
}
// Appends the key of edge a-b; does nothing when a or b is negative or not below
// VertexCount. Allocates Edges (100000 entries) on first accepted use and grows it.
inline void AddEdge(int32_t a, int32_t b) {
  if ((a | b) < 0 || a >= VertexCount || b >= VertexCount) return;
  if (EdgeCount >= Edges.Size() || EdgeCount == INT32_MAX) [[unlikely]] {
    MakeRoomForEdge();
  }
  Edges[EdgeCount] = MakeEdgeKey(a, b);
  ++EdgeCount;
}
// The k keys of the closed loop through v[0 .. k - 1] (k >= 1, every number a stored vertex)
// at keys, in the order of the AddEdge calls below.
inline void WriteLoopKeys(const int32_t* v, int32_t k, TEdgeKey* keys) {
  for (int32_t j = 1; j < k; ++j) keys[j - 1] = MakeEdgeKey(v[j - 1], v[j]);
  keys[k - 1] = MakeEdgeKey(v[0], v[k - 1]);
}
// Appends the closed loop through v[0 .. k - 1] as k AddEdge calls would: v[j - 1]-v[j]
// for j = 1 .. k - 1, then v[0]-v[k - 1]. When every number names a stored vertex and the
// table has room for all k keys, the keys are written at once (a triangle's without a loop:
// most loops are triangles).
inline void AddEdgeLoop(const int32_t* v, int32_t k) {
  if (k <= 0) return;
  const uint32_t stored = static_cast<uint32_t>(VertexCount);
  const int64_t count = EdgeCount;
  const bool room = count + k <= Edges.Size() && count + k <= INT32_MAX;
  if (k == 3) [[likely]] {
    const int32_t a = v[0], b = v[1], c = v[2];
    const bool named = (static_cast<uint32_t>(a) < stored) & (static_cast<uint32_t>(b) < stored) &
                       (static_cast<uint32_t>(c) < stored);
    if (named && room) [[likely]] {
      WriteLoopKeys(v, 3, Edges.Data() + count);
      EdgeCount = static_cast<int32_t>(count + 3);
      return;
    }
  } else {
    bool named = true;
    for (int32_t j = 0; j < k; ++j) named &= static_cast<uint32_t>(v[j]) < stored;
    if (named && room) [[likely]] {
      WriteLoopKeys(v, k, Edges.Data() + count);
      EdgeCount = static_cast<int32_t>(count + k);
      return;
    }
  }
  for (int32_t j = 1; j < k; ++j) AddEdge(v[j - 1], v[j]);
  AddEdge(v[0], v[k - 1]);
}
// Grows Edges as appending count keys one by one from EdgeCount 0 would (the first
// allocation, then each growth at the same count), for a reader that writes the keys itself.
// Nothing for count <= 0; std::bad_alloc beyond the 32-bit limit.
void MakeRoomForEdges(int64_t count);
// The sort of the keys and RemoveDuplicateEdges: geometry/EdgeSort.h.
// Seeds the bounds from vertex 0, then visits vertices VertexCount - 1 down to 1 with strict
// comparisons. Nothing changes when VertexCount <= 0. From ParallelBoundsVertices on, with
// more than one thread, blocks of vertices are visited side by side and joined in the visit's
// order, with the same result.
void ComputeBounds();
inline constexpr int64_t kDefaultParallelBoundsVertices = 200000;
extern int64_t ParallelBoundsVertices;  // tests lower it; ResetModelStore restores it

// The reset at the start of a load: counts and capacities 0; storage, old contents,
// bounds and ProjectionValid stay.
void ResetStoreCounts();
// Releases the storage of Vertices, then Projected, then Edges; counts stay.
void ReleaseModelTables();
// Back to program start: no storage, counts, capacities and bounds 0, ProjectionValid false.
void ResetModelStore();
