#include "view/View.h"

#include <cmath>

#include "geometry/AffineMatrix.h"
#include "geometry/ModelStore.h"
#include "platform/FloatingPoint.h"
#include "platform/ViewerSurface.h"
#include "shell/Settings.h"

float ZoomScale = 0;
float FitScale = 0;
float ZoomRatio = 0;

namespace {

TColor Shade(int index) {
  const Extended fraction = static_cast<Extended>(index) / 15;
  const Extended level = std::floor((1 - PowerExtended(fraction, 2.3L)) * 170);
  return GreyColor(static_cast<int>(level));
}

}  // namespace

const TColor ShadePalette[16] = {Shade(0),  Shade(1),  Shade(2),  Shade(3), Shade(4),  Shade(5),
                                 Shade(6),  Shade(7),  Shade(8),  Shade(9), Shade(10), Shade(11),
                                 Shade(12), Shade(13), Shade(14), Shade(15)};

void FitToWindow() {
  const Extended width = ViewerSurface != nullptr ? ViewerSurface->OuterWidth() : 0;
  const Extended height = ViewerSurface != nullptr ? ViewerSurface->OuterHeight() : 0;
  const float dx = RoundToSingle(static_cast<Extended>(XMax) - XMin);
  const float dy = RoundToSingle(static_cast<Extended>(YMax) - YMin);
  const float dz = RoundToSingle(static_cast<Extended>(ZMax) - ZMin);
  float extent = dx;
  if (dy > extent) extent = dy;
  if (dz > extent) extent = dz;
  const float sx = RoundToSingle(CheckedDivide(width, extent));
  const float sy = RoundToSingle(CheckedDivide(height, extent));
  const float fitted = sy < sx ? sy : sx;
  ZoomScale = RoundToSingle((0.7L * fitted) * ScaleFactor);
  FitScale = ZoomScale;
  ZoomRatio = RoundToSingle(CheckedDivide(ZoomScale, FitScale));
}

void Redraw() {
  if (ViewerSurface == nullptr) return;
  const int width = ViewerSurface->OuterWidth();
  const int height = ViewerSurface->OuterHeight();

  SetIdentity(ViewMatrix);
  TranslateMatrix(ViewMatrix, RoundToSingle(-(static_cast<Extended>(XMin) + XMax) / 2),
                  RoundToSingle(-(static_cast<Extended>(YMin) + YMax) / 2),
                  RoundToSingle(-(static_cast<Extended>(ZMin) + ZMax) / 2));
  ComposeMatrix(ViewMatrix, ModelMatrix);
  ScaleMatrix(ViewMatrix, ZoomScale, -ZoomScale,
              RoundToSingle(CheckedDivide(16 * static_cast<Extended>(ZoomScale), width)));
  TranslateMatrix(ViewMatrix, RoundToSingle(static_cast<Extended>(width) / 2),
                  RoundToSingle(static_cast<Extended>(height) / 2), 8);
  ProjectionValid = false;

  // The clear happens now, not later from the event loop, where it would wipe the lines.
  ViewerSurface->RepaintPaintBox();
  try {
    DrawWireframe();
  } catch (...) {
    ViewerSurface->PaintBoxDrawn();  // the cleared paint box is the picture now
    throw;
  }
  ViewerSurface->PaintBoxDrawn();
}

void EnsureProjection() {
  if (ProjectionValid || VertexCount <= 0) return;
  const int64_t needed = 6 * static_cast<int64_t>(VertexCount);
  if (Projected.Size() < needed) Projected.Resize(needed);
  TransformVertices(Vertices.Data(), VertexCount, Projected.Data());
  ProjectionValid = true;
}

namespace {

constexpr TEdgeKey kWideKeyBase = TEdgeKey{1} << 62;

// The two vertex numbers of a key, inline for the two layouts the store writes.
inline void DecodeKey(TEdgeKey key, int32_t& a, int32_t& b) {
  if (key >= INT32_MIN && key <= INT32_MAX) {
    const uint32_t packed = static_cast<uint32_t>(key);
    a = static_cast<int32_t>(packed >> 16);
    b = static_cast<int32_t>(packed & 0xFFFF);
  } else if (key >= kWideKeyBase) {
    a = static_cast<int32_t>((key - kWideKeyBase) >> 31);
    b = static_cast<int32_t>(key & 0x7FFFFFFF);
  } else {
    SplitEdgeKey(key, a, b);
  }
}

}  // namespace

void DrawWireframe() {
  if (!Vertices.HasStorage() || VertexCount <= 0) return;
  EnsureProjection();
  if (EdgeCount <= 0 || ViewerSurface == nullptr) return;

  TRasterCanvas& canvas = ViewerSurface->PaintBoxCanvas();
  TLineWriter lines(canvas);
  const uint32_t vertexCount = static_cast<uint32_t>(VertexCount);
  const int32_t* projected = Projected.Data();
  const TEdgeKey* keys = Edges.Data();
  const int64_t edgeCount = EdgeCount < Edges.Size() ? EdgeCount : Edges.Size();
  int64_t penIndex = -1;  // no pen set yet in this pass
  for (int64_t e = 0; e < edgeCount; ++e) {
    int32_t a;
    int32_t b;
    DecodeKey(keys[e], a, b);
    // A key naming a vertex that is not stored has no line to draw.
    if ((static_cast<uint32_t>(a) >= vertexCount) | (static_cast<uint32_t>(b) >= vertexCount)) {
      continue;
    }
    const int32_t* from = projected + 3 * static_cast<int64_t>(a);
    const int32_t* to = projected + 3 * static_cast<int64_t>(b);
    int64_t index = static_cast<int64_t>(from[2]) + to[2];
    index = index < 0 ? 0 : (index > 15 ? 15 : index);
    if (index != penIndex) {
      lines.SetPenColor(ShadePalette[index]);
      canvas.SetBrushStyle(TBrushStyle::Clear);
      penIndex = index;
    }
    lines.Line(from[0], from[1], to[0], to[1]);
  }
}

void ResetViewState() {
  ZoomScale = 0;
  FitScale = 0;
  ZoomRatio = 0;
}
