#pragma once
// The wireframe as a vector drawing: the lines of the last drawing pass as SVG segments.

#include <cstdint>
#include <functional>

#include "platform/ByteSink.h"
#include "platform/RasterCanvas.h"

struct TDrawnSegment {
  int32_t X0, Y0;  // the first pixel of the line
  int32_t X1, Y1;  // its end point (LineTo's, itself not set)
  TColor Color;    // ShadePalette's grey of the edge's depth index
  bool operator==(const TDrawnSegment&) const = default;
};

// Visits, in drawing order, every edge that the last drawing pass drew with at least one
// pixel on a width x height paint box, with the points and grey that pass used. Reads
// Edges, EdgeCount, VertexCount and Projected; visits nothing when ProjectionValid is false
// (no pass has projected the stored model). Keys naming a vertex that is not stored are
// skipped, as the pass skips them.
void VisitDrawnSegments(int width, int height,
                        const std::function<void(const TDrawnSegment&)>& visit);

// The picture on canvas as SVG, streamed to sink: the canvas's size, a white background and
// the segments of VisitDrawnSegments for the canvas's size, clipped to the picture; for a
// shape view (ModelView, ShapeView.h) whose last pass drew on a picture of that size, its
// vector drawing instead: the faces in painter's order, then the visible pieces of the edges. A
// canvas with no drawn pixel (cleared since the last pass) gives the white picture alone.
void EncodeWireframeSvg(const TRasterCanvas& canvas, TByteSink& sink);
