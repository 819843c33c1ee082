#include "view/View.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "geometry/ModelStore.h"
#include "geometry/TransformVertices.h"
#include "platform/Environment.h"
#include "platform/FloatingPoint.h"
#include "platform/PathCounters.h"
#include "platform/ThreadPool.h"
#include "platform/ViewerSurface.h"
#include "view/EdgeRun.h"
#include "view/LayerPass.h"
#include "view/ModelView.h"
#include "view/PixelDepthWord.h"
#include "view/ShapeView.h"

float ZoomScale = 0;
float FitScale = 0;
float ZoomRatio = 0;

void FitToWindow(float scaleFactor) {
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
  ZoomScale = RoundToSingle((0.7L * fitted) * scaleFactor);
  FitScale = ZoomScale;
  ZoomRatio = RoundToSingle(CheckedDivide(ZoomScale, FitScale));
}

namespace {

// The view matrix of a redraw on a viewer of outer size width x height.
void SetRedrawMatrix(int width, int height) {
  SetIdentity(ViewMatrix);
  TranslateMatrix(ViewMatrix, RoundToSingle(-(static_cast<Extended>(XMin) + XMax) / 2),
                  RoundToSingle(-(static_cast<Extended>(YMin) + YMax) / 2),
                  RoundToSingle(-(static_cast<Extended>(ZMin) + ZMax) / 2));
  ComposeMatrix(ViewMatrix, ModelMatrix);
  ScaleMatrix(ViewMatrix, ZoomScale, -ZoomScale,
              RoundToSingle(CheckedDivide(16 * static_cast<Extended>(ZoomScale), width)));
  TranslateMatrix(ViewMatrix, RoundToSingle(static_cast<Extended>(width) / 2),
                  RoundToSingle(static_cast<Extended>(height) / 2), 8);
}

}  // namespace

void Redraw() {
  if (ViewerSurface == nullptr) return;
  SetRedrawMatrix(ViewerSurface->OuterWidth(), ViewerSurface->OuterHeight());
  ProjectionValid = false;

  // The clear happens now, not later from the event loop, where it would wipe the lines.
  ViewerSurface->RepaintPaintBox();
  try {
    if (ModelView == TModelView::SeeThrough) {
      DrawWireframe();
    } else {
      DrawShapeView();
    }
  } catch (...) {
    ViewerSurface->PaintBoxDrawn();  // the cleared paint box is the picture now
    throw;
  }
  ViewerSurface->PaintBoxDrawn();
}

namespace {

// EnsureProjection, every projected block also passed to sink.
void EnsureProjectionInto(const TProjectionSink& sink) {
  if (ProjectionValid || VertexCount <= 0) return;
  const int64_t needed = 6 * static_cast<int64_t>(VertexCount);
  if (Projected.Size() < needed) Projected.Resize(needed);
  const int threads = ThreadCount();
  if (threads > 1 && VertexCount >= ParallelDrawThresholds.ProjectionVertices) {
    TransformVerticesInParts(Vertices.Data(), VertexCount, Projected.Data(), sink, threads);
  } else {
    TransformVertices(Vertices.Data(), VertexCount, Projected.Data(), sink);
  }
  ProjectionValid = true;
}

}  // namespace

void EnsureProjection() {
  EnsureProjectionInto(TProjectionSink{});
}

void CheckRedraw() {
  if (ViewerSurface == nullptr) return;
  SetRedrawMatrix(ViewerSurface->OuterWidth(), ViewerSurface->OuterHeight());
  ProjectionValid = false;
  if (!Vertices.HasStorage() || VertexCount <= 0) return;
  const int parts = VertexCount >= ParallelDrawThresholds.ProjectionVertices ? ThreadCount() : 1;
  if (ProjectionCannotFault(Vertices.Data(), VertexCount, parts)) return;
  EnsureProjection();  // raises what the redraw's projection raises, leaving what it leaves
}

namespace {

using namespace pixel_depth_word;

// The vertex words of the current pass, reused. Their number is a power of two above the
// vertex count, so that masking a key's vertex numbers keeps a load on the table; the words
// past the vertices are kNotInner.
std::unique_ptr<uint32_t[]> PixelDepthWords;
size_t PixelDepthWordsSize = 0;
size_t PixelDepthWordsWritten = 0;  // words from here on are kNotInner

// The word count for count vertices: the smallest power of two above count.
size_t WordCount(int32_t count) {
  size_t size = 2;
  while (size <= static_cast<size_t>(count)) size *= 2;
  return size;
}

// The inner-vertex test and packing; innerWidth and innerHeight are the canvas sides less 4
// (0 for a canvas without inner vertices).
inline uint32_t PackVertex(const int32_t* point, uint32_t width, uint32_t innerWidth,
                           uint32_t innerHeight) {
  const uint32_t x = static_cast<uint32_t>(point[0]);
  const uint32_t y = static_cast<uint32_t>(point[1]);
  const uint32_t depth = static_cast<uint32_t>(point[2]) + kDepthBias;
  const bool inner = (x - 2 < innerWidth) & (y - 2 < innerHeight) & (depth < 2 * kDepthBias);
  const uint32_t word = (depth << kDepthShift) | (y * width + x);
  return inner ? word : kNotInner;
}

void PackRange(const int32_t* projected, int32_t count, uint32_t width, uint32_t innerWidth,
               uint32_t innerHeight, uint32_t* words) {
  for (int32_t i = 0; i < count; ++i) {
    words[i] = PackVertex(projected + 3 * static_cast<int64_t>(i), width, innerWidth, innerHeight);
  }
}

#if WIREFRAME_AVX2_KERNELS
// The same loop built for AVX2, where the compiler turns it into vector code.
__attribute__((target("avx2"))) void PackRangeAvx2(const int32_t* projected, int32_t count,
                                                   uint32_t width, uint32_t innerWidth,
                                                   uint32_t innerHeight, uint32_t* words) {
  for (int32_t i = 0; i < count; ++i) {
    words[i] = PackVertex(projected + 3 * static_cast<int64_t>(i), width, innerWidth, innerHeight);
  }
}
#endif

// Packing into the pass's words.
struct TPacking {
  uint32_t* Words;
  uint32_t Width;
  uint32_t InnerWidth;
  uint32_t InnerHeight;
};

void PackRangeInto(const TPacking& packing, const int32_t* projected, int64_t first,
                   int32_t count) {
  uint32_t* words = packing.Words + first;
#if WIREFRAME_AVX2_KERNELS
  if (UseAvx2()) {
    CountPath(TPath::PackInAvx2);
    PackRangeAvx2(projected, count, packing.Width, packing.InnerWidth, packing.InnerHeight, words);
    return;
  }
#endif
  CountPath(TPath::PackPlain);
  PackRange(projected, count, packing.Width, packing.InnerWidth, packing.InnerHeight, words);
}

// A block of the projection, packed as it is settled.
void PackSettledBlock(void* context, int64_t first, const int32_t* values, int32_t count) {
  PackRangeInto(*static_cast<const TPacking*>(context), values, first, count);
}

// The words for count vertices on a canvas of the given size, before any is packed.
TPacking PreparePixelDepthWords(int32_t count, int width, int height) {
  const size_t size = WordCount(count);
  if (PixelDepthWordsSize < size) {
    // Only the words past the vertices are set here. Every pass packs all its vertices before
    // it reads a word, and the packing writes theirs side by side: a fill of all of them on
    // this thread first took about 3 ms of fresh pages for a million vertices.
    std::unique_ptr<uint32_t[]> words(new uint32_t[size]);
    std::fill(words.get() + count, words.get() + size, kNotInner);
    PixelDepthWords = std::move(words);
    PixelDepthWordsSize = size;
    PixelDepthWordsWritten = static_cast<size_t>(count);
  }
  // Words up to here may be written from now on.
  PixelDepthWordsWritten = std::max(PixelDepthWordsWritten, static_cast<size_t>(count));
  // A canvas too small for the margin, or with too many pixels for 24 bits, has no inner
  // vertices.
  const bool usable = width >= 5 && height >= 5 && int64_t{width} * height <= kMaxInnerPixels;
  return {PixelDepthWords.get(), static_cast<uint32_t>(width),
          usable ? static_cast<uint32_t>(width - 4) : 0,
          usable ? static_cast<uint32_t>(height - 4) : 0};
}

// After all count vertices are packed: words of an earlier pass with more vertices go back
// to kNotInner.
void FinishPixelDepthWords(int32_t count) {
  if (PixelDepthWordsWritten > static_cast<size_t>(count)) {
    std::fill(PixelDepthWords.get() + count,
              PixelDepthWords.get() + std::min(PixelDepthWordsWritten, PixelDepthWordsSize),
              kNotInner);
  }
  PixelDepthWordsWritten = static_cast<size_t>(count);
}

// The end vertex of the last key naming two stored vertices, or -1.
int32_t LastDrawnEnd(const TEdgeKey* keys, int64_t edgeCount, uint32_t vertexCount) {
  for (int64_t e = edgeCount - 1; e >= 0; --e) {
    int32_t a;
    int32_t b;
    SplitEdgeKey(keys[e], a, b);
    if ((static_cast<uint32_t>(a) < vertexCount) & (static_cast<uint32_t>(b) < vertexCount)) {
      return b;
    }
  }
  return -1;
}

}  // namespace

void DrawWireframe() {
  if (!Vertices.HasStorage() || VertexCount <= 0) return;
  if (EdgeCount <= 0 || ViewerSurface == nullptr) {
    EnsureProjection();
    return;
  }

  // The vertices are packed as the projection settles them (or from Projected when it is
  // valid already), so the pass does not read all of Projected back.
  TRasterCanvas& canvas = ViewerSurface->PaintBoxCanvas();
  TPacking packing;
  try {
    packing = PreparePixelDepthWords(VertexCount, canvas.Width(), canvas.Height());
  } catch (...) {
    EnsureProjection();  // the order of a pass that packs after projecting
    throw;
  }
  if (ProjectionValid) {
    PackRangeInto(packing, Projected.Data(), 0, VertexCount);
  } else {
    EnsureProjectionInto(TProjectionSink{PackSettledBlock, &packing});
  }
  FinishPixelDepthWords(VertexCount);
  const uint32_t vertexCount = static_cast<uint32_t>(VertexCount);
  const int32_t* projected = Projected.Data();
  TEdgeRunInput input;
  input.Keys = Edges.Data();
  input.Words = packing.Words;
  input.Projected = projected;
  input.VertexCount = vertexCount;
  const size_t wordCount = WordCount(VertexCount);
  input.Layouts[0] = NarrowLayout(wordCount);
  input.Layouts[1] = WideLayout(wordCount);
  const TEdgeKey* keys = input.Keys;
  const int64_t edgeCount = EdgeCount < Edges.Size() ? EdgeCount : Edges.Size();
  const int threads = LayerThreadsFor(edgeCount, ThreadCount());
  bool drawn = false;
  if (threads > 1) {
    try {
      DrawEdgesInLayers(canvas, input, edgeCount, threads);
      drawn = true;
    } catch (const std::bad_alloc&) {
      // No memory for the layers: one thread draws it all.
    }
  }
  if (!drawn) DrawEdgeRun(canvas, input, 0, edgeCount, -1);
  // Where LineTo would leave the pen: at the end of the last edge drawn.
  const int32_t lastEnd = LastDrawnEnd(keys, edgeCount, vertexCount);
  if (lastEnd >= 0) {
    canvas.MoveTo(projected[3 * static_cast<int64_t>(lastEnd)],
                  projected[3 * static_cast<int64_t>(lastEnd) + 1]);
  }
}

void ResetViewState() {
  ZoomScale = 0;
  FitScale = 0;
  ZoomRatio = 0;
  PixelDepthWords.reset();
  PixelDepthWordsSize = 0;
  PixelDepthWordsWritten = 0;
  ResetLayerPass();
  ModelView = TModelView::SeeThrough;
  ResetShapeViewState();
}
