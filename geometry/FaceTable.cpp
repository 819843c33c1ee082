/*
 * Gathers a load's triangles and polyline edge keys in two global tables, each with its own count.
 * StartFaces zeroes the counts, the Add functions append while KeepFaces is set, and FinishFaces
 * settles the keys. Vertices must be stored before faces naming them, as corners are checked
 * against the current VertexCount.
 */
#include "geometry/FaceTable.h"

#include <algorithm>

#include "geometry/ModelStore.h"

bool KeepFaces = false;
bool FacesKept = false;
TTable<int32_t> Faces;
int64_t FaceCount = 0;
TTable<TEdgeKey> PolylineEdges;
int64_t PolylineEdgeCount = 0;

namespace {

bool Stored(int32_t v) {
  // A negative v becomes a huge unsigned number, so one comparison rejects both ends.
  return static_cast<uint32_t>(v) < static_cast<uint32_t>(VertexCount);
}

}  // namespace

void AddFace(const int32_t* v, int32_t k) {
  if (!KeepFaces || k < 3 || !Stored(v[0])) return;
  // Room for the whole fan: k = 5 at FaceCount 10 asks for 39 entries.
  Faces.ReserveForAppend(3 * (FaceCount + k - 2));
  int32_t* out = Faces.Data() + 3 * FaceCount;
  for (int32_t j = 1; j + 1 < k; ++j) {
    const int32_t a = v[0], b = v[j], c = v[j + 1];
    if (!Stored(b) || !Stored(c) || a == b || b == c || a == c) continue;
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out += 3;
    ++FaceCount;
  }
}

void AddPolyline(const int32_t* v, int32_t k) {
  if (!KeepFaces || k <= 0) return;
  PolylineEdges.ReserveForAppend(PolylineEdgeCount + k);
  const auto add = [](int32_t a, int32_t b) {
    if (Stored(a) && Stored(b)) PolylineEdges[PolylineEdgeCount++] = MakeEdgeKey(a, b);
  };
  for (int32_t j = 1; j < k; ++j) add(v[j - 1], v[j]);
  // With k = 2 this repeats the loop's only key; FinishFaces drops the repeat.
  add(v[0], v[k - 1]);
}

void StartFaces() {
  FaceCount = 0;
  PolylineEdgeCount = 0;
  FacesKept = false;
}

void FinishFaces() {
  TEdgeKey* keys = PolylineEdges.Data();
  if (PolylineEdgeCount > 0) {
    std::sort(keys, keys + PolylineEdgeCount);
    PolylineEdgeCount = std::unique(keys, keys + PolylineEdgeCount) - keys;
  }
  FacesKept = KeepFaces;
}

void ReleaseFaceTables() {
  Faces.Release();
  PolylineEdges.Release();
}

void ResetFaceTable() {
  KeepFaces = false;
  FacesKept = false;
  ReleaseFaceTables();
  FaceCount = 0;
  PolylineEdgeCount = 0;
}
