#include "view/View.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "geometry/ModelStore.h"
#include "geometry/TransformVertices.h"
#include "platform/Environment.h"
#include "platform/FloatingPoint.h"
#include "platform/PathCounters.h"
#include "platform/ThreadPool.h"
#include "platform/ViewerSurface.h"
#include "view/BandPass.h"
#include "view/PassWord.h"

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

namespace {

using namespace pass_word;

// The vertex words of the current pass, reused. Their number is a power of two above the
// vertex count, so that masking a key's vertex numbers keeps a load on the table; the words
// past the vertices are kNotInner.
std::vector<uint32_t> PassWords;
size_t PassWordsWritten = 0;  // words from here on are kNotInner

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
TPacking PreparePassWords(int32_t count, int width, int height) {
  const size_t size = WordCount(count);
  if (PassWords.size() < size) PassWords.resize(size, kNotInner);
  // Words up to here may be written from now on.
  PassWordsWritten = std::max(PassWordsWritten, static_cast<size_t>(count));
  // A canvas too small for the margin, or with too many pixels for 24 bits, has no inner
  // vertices.
  const bool usable = width >= 5 && height >= 5 && int64_t{width} * height <= kMaxInnerPixels;
  return {PassWords.data(), static_cast<uint32_t>(width),
          usable ? static_cast<uint32_t>(width - 4) : 0,
          usable ? static_cast<uint32_t>(height - 4) : 0};
}

// After all count vertices are packed: words of an earlier pass with more vertices go back
// to kNotInner.
void FinishPassWords(int32_t count) {
  if (PassWordsWritten > static_cast<size_t>(count)) {
    std::fill(
        PassWords.begin() + count,
        PassWords.begin() + static_cast<ptrdiff_t>(std::min(PassWordsWritten, PassWords.size())),
        kNotInner);
  }
  PassWordsWritten = static_cast<size_t>(count);
}

// The pen of depth index index, for the canvas and the short-line writer.
void SetPassPen(TRasterCanvas& canvas, TShortLineWriter& lines, int64_t index) {
  canvas.SetPenColor(ShadePalette[index]);
  canvas.SetBrushStyle(TBrushStyle::Clear);
  lines.FollowPenColor();
}

// Any edge, from its projected points, through the canvas itself; returns the depth index
// of its pen. A key naming a vertex that is not stored has no line to draw and leaves the
// pen. Out of line, so the loop over the short lines keeps its values in registers.
[[gnu::noinline]] int64_t DrawEdge(TRasterCanvas& canvas, const int32_t* projected,
                                   uint32_t vertexCount, int32_t a, int32_t b, int64_t penIndex) {
  if ((static_cast<uint32_t>(a) >= vertexCount) | (static_cast<uint32_t>(b) >= vertexCount)) {
    return penIndex;
  }
  const int32_t* from = projected + 3 * static_cast<int64_t>(a);
  const int32_t* to = projected + 3 * static_cast<int64_t>(b);
  const int64_t index = ClampedDepthIndex(int64_t{from[2]} + to[2]);
  if (index != penIndex) {
    canvas.SetPenColor(ShadePalette[index]);
    canvas.SetBrushStyle(TBrushStyle::Clear);
  }
  canvas.MoveTo(from[0], from[1]);
  canvas.LineTo(to[0], to[1]);
  return index;
}

// Edges one at a time, every case; returns the depth index of the pen. Out of line: its
// loop keeps its own values in registers, apart from the planned groups'.
[[gnu::noinline]] int64_t DrawSpan(TRasterCanvas& canvas, TShortLineWriter& lines,
                                   const TEdgeKey* keys, int64_t count, const uint32_t* words,
                                   const int32_t* projected, uint32_t vertexCount,
                                   int64_t penIndex) {
  for (int64_t e = 0; e < count; ++e) {
    int32_t a;
    int32_t b;
    SplitEdgeKey(keys[e], a, b);
    // A key naming a vertex that is not stored has no line to draw.
    if ((static_cast<uint32_t>(a) >= vertexCount) | (static_cast<uint32_t>(b) >= vertexCount)) {
      continue;
    }
    const uint32_t from = words[a];
    const uint32_t to = words[b];
    if (((from | to) & kNotInnerBit) == 0) {
      const int64_t index = kDepthIndexBySum[DepthFieldSum(from, to)];
      if (index != penIndex) {
        SetPassPen(canvas, lines, index);
        penIndex = index;
      }
      const uint32_t start = from & kPixelMask;
      if (lines.Draw(start, static_cast<int32_t>((to & kPixelMask) - start))) continue;
      // A longer line between inner vertices: both end points lie on the canvas.
      const int32_t* fromPoint = projected + 3 * static_cast<int64_t>(a);
      const int32_t* toPoint = projected + 3 * static_cast<int64_t>(b);
      lines.DrawInside(fromPoint[0], fromPoint[1], toPoint[0], toPoint[1]);
      continue;
    }
    penIndex = DrawEdge(canvas, projected, vertexCount, a, b, penIndex);
    lines.FollowPenColor();
  }
  return penIndex;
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
    packing = PreparePassWords(VertexCount, canvas.Width(), canvas.Height());
  } catch (...) {
    EnsureProjection();  // the order of a pass that packs after projecting
    throw;
  }
  if (ProjectionValid) {
    PackRangeInto(packing, Projected.Data(), 0, VertexCount);
  } else {
    EnsureProjectionInto(TProjectionSink{PackSettledBlock, &packing});
  }
  FinishPassWords(VertexCount);
  const uint32_t vertexCount = static_cast<uint32_t>(VertexCount);
  const int32_t* projected = Projected.Data();
  const uint32_t* words = packing.Words;
  const size_t wordCount = WordCount(VertexCount);
  const TKeyLayout layouts[2] = {NarrowLayout(wordCount), WideLayout(wordCount)};
  const TEdgeKey* keys = Edges.Data();
  const int64_t edgeCount = EdgeCount < Edges.Size() ? EdgeCount : Edges.Size();
  int64_t penIndex = -1;  // no pen set yet in this pass
  const int threads = ThreadCount();
  if (threads > 1 && edgeCount >= ParallelDrawThresholds.BandPassEdges &&
      int64_t{canvas.Width()} * canvas.Height() <= kMaxInnerPixels) {
    TShortLineWriter lines(canvas);  // builds the canvas's short-line table
    DrawEdgesInBands(
        canvas, TBandPassInput{keys, edgeCount, words, projected, vertexCount, wordCount}, threads);
  } else {
    TShortLineWriter lines(canvas);
    // Groups of short lines between inner vertices in one key layout and the current pen
    // go through the tight loop; the group that stops it decides what follows. A key of the
    // other layout switches layouts (keys are sorted, so the layout changes about once); a
    // group of short lines with a pen change is drawn one edge at a time, setting the pens;
    // a group with any other edge, and the few after it, too: a model of long lines would
    // otherwise plan every group in vain.
    constexpr int64_t kSpanAfterRefusal = 16 * kGroup;
    bool wide = false;
    int64_t flippedAt = -1;  // the group at which the layout was last switched
    int64_t e = 0;
    while (e < edgeCount) {
      const TShortLineWriter::TPlanner planner = lines.Planner();
      const uint8_t* penTable = kOtherPenBySum[penIndex < 0 ? kNoPen : penIndex].data();
      const TKeyLayout& layout = layouts[wide ? 1 : 0];
      e = wide ? DrawShortGroups<true>(keys, e, edgeCount, words, layout, planner, penTable)
               : DrawShortGroups<false>(keys, e, edgeCount, words, layout, planner, penTable);
      if (e >= edgeCount) break;
      const int64_t count = std::min<int64_t>(edgeCount - e, kGroup);
      bool inLayout = true;
      bool allShort = count == kGroup;
      const uint8_t* anyPen = kOtherPenBySum[kAnyPen].data();
      for (int64_t u = 0; u < count; ++u) {
        if (!InLayout(keys[e + u], layout)) {
          inLayout = false;
          break;
        }
        const uint64_t key = static_cast<uint64_t>(keys[e + u]);
        uintptr_t first;
        uintptr_t second;
        allShort = allShort && (wide ? PlanShortEdge<true>(key, words, layout.FieldMask, planner,
                                                           anyPen, first, second)
                                     : PlanShortEdge<false>(key, words, layout.FieldMask, planner,
                                                            anyPen, first, second)) == 0;
      }
      if (!inLayout && flippedAt != e) {
        wide = !wide;
        flippedAt = e;
        continue;
      }
      const int64_t span =
          allShort && inLayout ? kGroup : std::min(edgeCount - e, kSpanAfterRefusal);
      penIndex = DrawSpan(canvas, lines, keys + e, span, words, projected, vertexCount, penIndex);
      e += span;
    }
  }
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
  std::vector<uint32_t>().swap(PassWords);
  PassWordsWritten = 0;
  ResetBandPass();
}
