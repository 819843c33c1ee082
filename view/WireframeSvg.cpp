/*
 * Turns the results of the last drawing pass into vector output. For the wireframe, stored edge
 * keys are split, filtered and coloured one by one, and each surviving line goes through a
 * callback straight to the SVG writer. Edges are not projected here, so a drawing pass must come
 * first.
 */
#include "view/WireframeSvg.h"

#include <algorithm>

#include "geometry/ModelStore.h"
#include "platform/SvgWriter.h"
#include "view/ModelView.h"
#include "view/ShapeView.h"
#include "view/View.h"

void VisitDrawnSegments(int width, int height,
                        const std::function<void(const TDrawnSegment&)>& visit) {
  if (!ProjectionValid || !Vertices.HasStorage() || VertexCount <= 0 || EdgeCount <= 0) return;
  // Each vertex takes three entries (x, y, depth): 10 vertices need 30, and a shorter buffer would
  // be overread.
  if (Projected.Size() < 3 * static_cast<int64_t>(VertexCount)) return;
  const int32_t* projected = Projected.Data();
  const uint32_t vertexCount = static_cast<uint32_t>(VertexCount);
  const int64_t edgeCount = std::min<int64_t>(EdgeCount, Edges.Size());
  for (int64_t e = 0; e < edgeCount; ++e) {
    int32_t a;
    int32_t b;
    SplitEdgeKey(Edges[e], a, b);
    // The unsigned cast makes -1 huge, so one comparison per end rejects negative and too large
    // indices.
    if ((static_cast<uint32_t>(a) >= vertexCount) | (static_cast<uint32_t>(b) >= vertexCount)) {
      continue;
    }
    const int32_t* from = projected + 3 * static_cast<int64_t>(a);
    const int32_t* to = projected + 3 * static_cast<int64_t>(b);
    if (!LineSetsPixel(width, height, from[0], from[1], to[0], to[1])) continue;
    // Adding in 64 bits keeps large depths from overflowing; a sum of 20 clamps to 15, -3 to 0.
    const int64_t depthSum = int64_t{from[2]} + to[2];
    const int64_t index = std::clamp<int64_t>(depthSum, 0, 15);
    visit({from[0], from[1], to[0], to[1], ShadePalette[index]});
  }
}

void EncodeWireframeSvg(const TRasterCanvas& canvas, TByteSink& sink) {
  TSvgWriter writer(sink, canvas.Width(), canvas.Height());
  // Projected can outlive a cleared canvas, so the pixels decide whether anything is written.
  const bool drawn = std::any_of(canvas.Pixels().begin(), canvas.Pixels().end(),
                                 [](TColor pixel) { return pixel != kWhite; });
  if (drawn && ModelView != TModelView::SeeThrough &&
      ShapeDrawingShown(canvas.Width(), canvas.Height())) {
    VisitShapeDrawing(
        canvas.Width(), canvas.Height(),
        [&writer](const TShadedTriangle& t) { writer.Triangle(t.X, t.Y, t.Color); },
        [&writer](const TVisiblePiece& s) { writer.Segment(s.X0, s.Y0, s.X1, s.Y1, s.Color); });
  } else if (drawn) {
    VisitDrawnSegments(canvas.Width(), canvas.Height(), [&writer](const TDrawnSegment& s) {
      writer.Segment(s.X0, s.Y0, s.X1, s.Y1, s.Color);
    });
  }
  writer.Finish();
}
