#pragma once
// The faces of the loaded model, for the views that show its shape (hidden lines, shaded):
// kept only when asked, so a model shown see-through costs nothing more. Polygons are kept
// as triangles, split as a fan from their first corner; polylines as their edge keys, since
// they occlude nothing but are drawn over a shaded surface.

#include <cstdint>

#include "geometry/EdgeKey.h"
#include "geometry/Table.h"

// Whether the next loads keep faces (false at program start). Set by whoever shows a view
// or a thumbnail that needs them, before the load.
extern bool KeepFaces;
// Whether the face table belongs to the model in the store: the last load kept faces and
// ended (a failed load may leave a part of them).
extern bool FacesKept;
// Triangle t's corners, vertex numbers of the store, at 3t, 3t + 1 and 3t + 2.
extern TTable<int32_t> Faces;
extern int64_t FaceCount;
// The edge keys of the polylines (OBJ `l` records), ascending and distinct after a load.
extern TTable<TEdgeKey> PolylineEdges;
extern int64_t PolylineEdgeCount;

// The polygon through v[0 .. k - 1] as the triangles (v0, v[j], v[j + 1]), j = 1 .. k - 2.
// A triangle with a corner that names no stored vertex (negative, or not below VertexCount),
// or with two equal corners, is left out. Nothing when KeepFaces is false.
void AddFace(const int32_t* v, int32_t k);
// The closed polyline through v[0 .. k - 1]: its k edges as AddEdgeLoop adds them, less
// those naming a vertex that is not stored. Nothing when KeepFaces is false.
void AddPolyline(const int32_t* v, int32_t k);

// At the start of a load: no faces, FacesKept false. At its end: the polyline keys sorted and
// made distinct, and FacesKept = KeepFaces.
void StartFaces();
void FinishFaces();

// Releases the face tables' storage (the model's other tables go with ReleaseModelTables).
void ReleaseFaceTables();
// Back to program start: KeepFaces false, no faces, no storage.
void ResetFaceTable();
