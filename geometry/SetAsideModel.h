#pragma once
// A model held outside the store: a reload reads the file into the empty store with the model
// shown set aside, and puts it back when the read fails, so the last good model stays
// whole (its picture and every later redraw).

#include <cstdint>

#include "geometry/EdgeKey.h"
#include "geometry/Table.h"

struct TSetAsideModel {
  TTable<float> Vertices;
  TTable<TEdgeKey> Edges;
  int32_t VertexCount = 0, VertexCapacity = 0, EdgeCount = 0, EdgeCapacity = 0;
  float XMin = 0, XMax = 0, YMin = 0, YMax = 0, ZMin = 0, ZMax = 0;
  // The face tables (geometry/FaceTable.h), for the views drawn from faces.
  TTable<int32_t> Faces;
  TTable<TEdgeKey> PolylineEdges;
  int64_t FaceCount = 0, PolylineEdgeCount = 0;
  bool FacesKept = false;
};

// Trades the store's vertices, edges, counts, capacities and bounds, and the face tables
// with FacesKept, with model's (no entry is copied) and clears ProjectionValid; Projected stays, as
// scratch for either model. Done twice it gives back what the store held.
void SwapModel(TSetAsideModel& model) noexcept;
