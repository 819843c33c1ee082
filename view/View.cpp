#include "view/View.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/AffineMatrix.h"
#include "geometry/ModelStore.h"
#include "geometry/TransformVertices.h"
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

namespace {

// EnsureProjection, every projected block also passed to sink.
void EnsureProjectionInto(const TProjectionSink& sink) {
  if (ProjectionValid || VertexCount <= 0) return;
  const int64_t needed = 6 * static_cast<int64_t>(VertexCount);
  if (Projected.Size() < needed) Projected.Resize(needed);
  TransformVertices(Vertices.Data(), VertexCount, Projected.Data(), sink);
  ProjectionValid = true;
}

}  // namespace

void EnsureProjection() {
  EnsureProjectionInto(TProjectionSink{});
}

namespace {

constexpr int64_t ClampedDepthIndex(int64_t depthSum) {
  return depthSum < 0 ? 0 : (depthSum > 15 ? 15 : depthSum);
}

// Most vertices of a dense model seen whole are "plain": at least 2 pixels inside the paint
// box, with a depth in [-kDepthBias, kDepthBias). A drawing pass first packs each one into
// a word, pixel index y * W + x in bits 0 to 23, bit 24 clear and depth + kDepthBias in bits
// 25 to 31, so that an edge between two plain vertices needs two small loads and a table
// look-up; every other vertex gets kNotPlain and its edges take the general path.
constexpr int32_t kDepthBias = 32;
constexpr int kDepthShift = 25;
constexpr uint32_t kNotPlain = uint32_t{127} << kDepthShift;
constexpr uint32_t kNotPlainBit = uint32_t{1} << 31;
constexpr uint32_t kPixelMask = 0xFFFFFF;
constexpr int64_t kMaxPlainPixels = int64_t{1} << 24;
// The depth index of an edge with a kNotPlain word.
constexpr uint8_t kNotShort = 0x80;

// The sum of two words' depth fields: the pixel indices' sum stops at bit 24, so one
// addition adds the fields. Two plain words give at most 126, a kNotPlain word 127 or more.
inline uint32_t DepthFieldSum(uint32_t from, uint32_t to) {
  return static_cast<uint32_t>((uint64_t{from} + to) >> kDepthShift);
}
constexpr int kDepthFieldSums = 255;

// The depth index of an edge by the sum of its words' depth fields: for two plain vertices
// the clamped sum of their depths, and kNotShort for a sum with a kNotPlain word in it.
constexpr std::array<uint8_t, kDepthFieldSums> kDepthIndexBySum = [] {
  std::array<uint8_t, kDepthFieldSums> table{};
  for (int sum = 0; sum < kDepthFieldSums; ++sum) {
    const int depthSum = sum - 2 * kDepthBias;
    table[sum] = sum > 2 * (2 * kDepthBias - 1) ? kNotShort
                                                : static_cast<uint8_t>(ClampedDepthIndex(depthSum));
  }
  return table;
}();

// The vertex words of the current pass, reused. Their number is a power of two above the
// vertex count, so that masking a key's vertex numbers keeps a load on the table; the words
// past the vertices are kNotPlain.
std::vector<uint32_t> PassWords;
size_t PassWordsWritten = 0;  // words from here on are kNotPlain

// The word count for count vertices: the smallest power of two above count.
size_t WordCount(int32_t count) {
  size_t size = 2;
  while (size <= static_cast<size_t>(count)) size *= 2;
  return size;
}

// The plain-vertex test and packing; innerWidth and innerHeight are the canvas sides less 4
// (0 for a canvas without plain vertices).
inline uint32_t PackVertex(const int32_t* point, uint32_t width, uint32_t innerWidth,
                           uint32_t innerHeight) {
  const uint32_t x = static_cast<uint32_t>(point[0]);
  const uint32_t y = static_cast<uint32_t>(point[1]);
  const uint32_t depth = static_cast<uint32_t>(point[2]) + kDepthBias;
  const bool plain = (x - 2 < innerWidth) & (y - 2 < innerHeight) & (depth < 2 * kDepthBias);
  const uint32_t word = (depth << kDepthShift) | (y * width + x);
  return plain ? word : kNotPlain;
}

void PackRange(const int32_t* projected, int32_t count, uint32_t width, uint32_t innerWidth,
               uint32_t innerHeight, uint32_t* words) {
  for (int32_t i = 0; i < count; ++i) {
    words[i] = PackVertex(projected + 3 * static_cast<int64_t>(i), width, innerWidth, innerHeight);
  }
}

// The same loop built for AVX2, where the compiler turns it into vector code.
__attribute__((target("avx2"))) void PackRangeAvx2(const int32_t* projected, int32_t count,
                                                   uint32_t width, uint32_t innerWidth,
                                                   uint32_t innerHeight, uint32_t* words) {
  for (int32_t i = 0; i < count; ++i) {
    words[i] = PackVertex(projected + 3 * static_cast<int64_t>(i), width, innerWidth, innerHeight);
  }
}

// Packing into the pass's words.
struct TPacking {
  uint32_t* Words;
  uint32_t Width;
  uint32_t InnerWidth;
  uint32_t InnerHeight;
};

void PackRangeInto(const TPacking& packing, const int32_t* projected, int64_t first,
                   int32_t count) {
  static const bool haveAvx2 = __builtin_cpu_supports("avx2");
  uint32_t* words = packing.Words + first;
  if (haveAvx2) {
    PackRangeAvx2(projected, count, packing.Width, packing.InnerWidth, packing.InnerHeight, words);
  } else {
    PackRange(projected, count, packing.Width, packing.InnerWidth, packing.InnerHeight, words);
  }
}

// A block of the projection, packed as it is settled.
void PackSettledBlock(void* context, int64_t first, const int32_t* values, int32_t count) {
  PackRangeInto(*static_cast<const TPacking*>(context), values, first, count);
}

// The words for count vertices on a canvas of the given size, before any is packed.
TPacking PreparePassWords(int32_t count, int width, int height) {
  const size_t size = WordCount(count);
  if (PassWords.size() < size) PassWords.resize(size, kNotPlain);
  // Words up to here may be written from now on.
  PassWordsWritten = std::max(PassWordsWritten, static_cast<size_t>(count));
  // A canvas too small for the margin, or with too many pixels for 24 bits, has no plain
  // vertices.
  const bool usable = width >= 5 && height >= 5 && int64_t{width} * height <= kMaxPlainPixels;
  return {PassWords.data(), static_cast<uint32_t>(width),
          usable ? static_cast<uint32_t>(width - 4) : 0,
          usable ? static_cast<uint32_t>(height - 4) : 0};
}

// After all count vertices are packed: words of an earlier pass with more vertices go back
// to kNotPlain.
void FinishPassWords(int32_t count) {
  if (PassWordsWritten > static_cast<size_t>(count)) {
    std::fill(
        PassWords.begin() + count,
        PassWords.begin() + static_cast<ptrdiff_t>(std::min(PassWordsWritten, PassWords.size())),
        kNotPlain);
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

// Per pen index (and one for no pen yet, one for any pen): by the sum of an edge's words'
// depth fields, 0 when it is an edge between plain vertices in that pen's depth index (any
// index for kAnyPen, none for kNoPen), else 1.
constexpr int kNoPen = 16;
constexpr int kAnyPen = 17;
using TPenTable = std::array<uint8_t, kDepthFieldSums>;
constexpr std::array<TPenTable, kAnyPen + 1> kOtherPenBySum = [] {
  std::array<TPenTable, kAnyPen + 1> tables{};
  for (int pen = 0; pen <= kAnyPen; ++pen) {
    for (int sum = 0; sum < kDepthFieldSums; ++sum) {
      tables[pen][sum] =
          pen == kAnyPen ? kDepthIndexBySum[sum] == kNotShort : kDepthIndexBySum[sum] != pen;
    }
  }
  return tables;
}();

// The keys of one layout whose vertex numbers lie below a word count: those whose sum
// with Offset has no bit of Check. Their numbers, masked by FieldMask (the word count less
// 1, at most the layout's field), are the numbers themselves.
struct TKeyLayout {
  uint64_t Offset;
  uint64_t Check;
  uint32_t FieldMask;
};

// The 16-bit layout: sign-extended 32-bit keys, a * 2^16 + b.
TKeyLayout NarrowLayout(size_t wordCount) {
  const uint64_t field = std::min<uint64_t>(wordCount, 0x10000) - 1;
  // With every 16-bit number allowed, any key in the signed 32-bit range.
  if (field == 0xFFFF) return {uint64_t{1} << 31, ~uint64_t{0xFFFFFFFF}, 0xFFFF};
  return {0, ~((field << 16) | field), static_cast<uint32_t>(field)};
}

// The wide layout: 2^62 + a * 2^31 + b.
TKeyLayout WideLayout(size_t wordCount) {
  const uint64_t field = std::min<uint64_t>(wordCount, uint64_t{1} << 31) - 1;
  return {0 - static_cast<uint64_t>(kWideEdgeKeyBase), ~((field << 31) | field),
          static_cast<uint32_t>(field)};
}

inline bool InLayout(TEdgeKey key, const TKeyLayout& layout) {
  return ((static_cast<uint64_t>(key) + layout.Offset) & layout.Check) == 0;
}

// Not 0 when a key of a group of 8 is not in the layout.
inline uint64_t OutsideLayout(const TEdgeKey* keys, const TKeyLayout& layout) {
#if defined(__SSE2__)
  const __m128i offset = _mm_set1_epi64x(static_cast<int64_t>(layout.Offset));
  const __m128i check = _mm_set1_epi64x(static_cast<int64_t>(layout.Check));
  __m128i outside = _mm_setzero_si128();
  for (int pair = 0; pair < 4; ++pair) {
    const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 2 * pair));
    outside = _mm_or_si128(outside, _mm_and_si128(_mm_add_epi64(two, offset), check));
  }
  outside = _mm_or_si128(outside, _mm_unpackhi_epi64(outside, outside));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(outside));
#else
  uint64_t outside = 0;
  for (int u = 0; u < 8; ++u) {
    outside |= (static_cast<uint64_t>(keys[u]) + layout.Offset) & layout.Check;
  }
  return outside;
#endif
}

// Makes the compiler produce the value here, in a register: it would otherwise load every
// word of a group first and keep them all, and move the address arithmetic down among the
// group's stores, where it waits for them.
template <typename T>
inline void PinValue(T& value) {
#if defined(__GNUC__) || defined(__clang__)
  asm("" : "+r"(value));
#else
  (void)value;
#endif
}

constexpr int kGroup = 8;  // OutsideLayout checks groups of 8

// The store addresses of the edge of key as a short line, its vertex numbers masked by the
// field mask; returns 0 when it is a short line between plain vertices in the pen of
// penTable, else not 0 (and addresses that must not be used). Whether the key is in the
// layout is the caller's test.
template <bool kWide>
inline uint64_t PlanShortEdge(uint64_t key, const uint32_t* words, uint32_t fieldMask,
                              const TShortLineWriter::TPlanner& lines, const uint8_t* penTable,
                              uintptr_t& first, uintptr_t& second) {
  const uint32_t a = static_cast<uint32_t>(key >> (kWide ? 31 : 16)) & fieldMask;
  const uint32_t b = static_cast<uint32_t>(key) & fieldMask;
  const uint32_t from = words[a];
  const uint32_t to = words[b];
  const uint32_t start = from & kPixelMask;
  return penTable[DepthFieldSum(from, to)] |
         lines.Plan(start, static_cast<int32_t>((to & kPixelMask) - start), first, second);
}

// Draws the groups of kGroup edges from e on while every edge of a group is a short line
// between plain vertices, in the key layout and in the pen of penTable; returns the first
// edge of the group it did not draw (or of the fewer than kGroup left). The vertex numbers
// are masked by the layout's field mask, so every load stays on the words whatever a key
// holds; a group is drawn only when all its keys are in the layout. A group's loads and
// addresses all come before its stores: a load waits for the addresses of the stores before
// it, so one edge at a time would run load, store, load, ... (measured: a third slower).
// Out of line, so that its loop has the registers to itself.
template <bool kWide>
[[gnu::noinline]] int64_t DrawShortGroups(const TEdgeKey* keys, int64_t e, int64_t edgeCount,
                                          const uint32_t* words, const TKeyLayout layout,
                                          const TShortLineWriter::TPlanner lines,
                                          const uint8_t* penTable) {
  uintptr_t first[kGroup];
  uintptr_t second[kGroup];
  const uint32_t fieldMask = layout.FieldMask;
  for (; edgeCount - e >= kGroup; e += kGroup) {
    // Not 0 when an edge of the group is not drawn here.
    uint64_t other = OutsideLayout(keys + e, layout);
#pragma GCC unroll 8
    for (int u = 0; u < kGroup; ++u) {
      other |= PlanShortEdge<kWide>(static_cast<uint64_t>(keys[e + u]), words, fieldMask, lines,
                                    penTable, first[u], second[u]);
      PinValue(other);
      PinValue(first[u]);
      PinValue(second[u]);
    }
    if (other != 0) break;
#pragma GCC unroll 8
    for (int u = 0; u < kGroup; ++u) {
      lines.Store(first[u]);
      lines.Store(second[u]);
    }
  }
  return e;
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
    if (((from | to) & kNotPlainBit) == 0) {
      const int64_t index = kDepthIndexBySum[DepthFieldSum(from, to)];
      if (index != penIndex) {
        SetPassPen(canvas, lines, index);
        penIndex = index;
      }
      const uint32_t start = from & kPixelMask;
      if (lines.Draw(start, static_cast<int32_t>((to & kPixelMask) - start))) continue;
      // A longer line between plain vertices: both end points lie on the canvas.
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
  {
    TShortLineWriter lines(canvas);
    // Groups of short lines between plain vertices in one key layout and the current pen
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
}
