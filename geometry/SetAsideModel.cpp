/*
 * Exchanges the global model store with a caller-held model, tables by pointer and the rest by
 * value, so it allocates nothing and cannot fail halfway.
 */
#include "geometry/SetAsideModel.h"

#include <utility>

#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"

void SwapModel(TSetAsideModel& model) noexcept {
  ::Vertices.SwapWith(model.Vertices);
  ::Edges.SwapWith(model.Edges);
  // Counts and capacities describe the tables just traded; one left behind could index past the
  // other model's storage.
  std::swap(::VertexCount, model.VertexCount);
  std::swap(::VertexCapacity, model.VertexCapacity);
  std::swap(::EdgeCount, model.EdgeCount);
  std::swap(::EdgeCapacity, model.EdgeCapacity);
  std::swap(::XMin, model.XMin);
  std::swap(::XMax, model.XMax);
  std::swap(::YMin, model.YMin);
  std::swap(::YMax, model.YMax);
  std::swap(::ZMin, model.ZMin);
  std::swap(::ZMax, model.ZMax);
  ::Faces.SwapWith(model.Faces);
  ::PolylineEdges.SwapWith(model.PolylineEdges);
  std::swap(::FaceCount, model.FaceCount);
  std::swap(::PolylineEdgeCount, model.PolylineEdgeCount);
  std::swap(::FacesKept, model.FacesKept);
  // Any earlier projection came from the vertices that just left the store.
  ProjectionValid = false;
}
