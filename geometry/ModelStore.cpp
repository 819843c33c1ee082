#include "geometry/ModelStore.h"

#include <cstdint>
#include <limits>
#include <new>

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

void ComputeBounds() {
  if (VertexCount <= 0) return;
  const float* v = Vertices.Data();
  float xMin = v[0], xMax = v[0];
  float yMin = v[1], yMax = v[1];
  float zMin = v[2], zMax = v[2];
  for (int64_t i = VertexCount - 1; i >= 1; --i) {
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
  ReleaseModelTables();
  ResetStoreCounts();
  ProjectionValid = false;
  XMin = XMax = YMin = YMax = ZMin = ZMax = 0;
}
