#include "view/EdgeRun.h"

#include <algorithm>
#include <cstdint>

#include "view/PixelDepthWord.h"
#include "view/ShadePalette.h"

using namespace pixel_depth_word;

namespace {

// The pen of depth index index, for the canvas and the short-line writer.
void SetPassPen(TRasterCanvas& canvas, TShortLineWriter& lines, int64_t index, TColor tag) {
  canvas.SetPenColor(ShadePalette[index] | tag);
  canvas.SetBrushStyle(TBrushStyle::Clear);
  lines.FollowPenColor();
}

// Any edge, from its projected points, through the canvas itself; returns the depth index
// of its pen. A key naming a vertex that is not stored has no line to draw and leaves the
// pen. Out of line, so the loop over the short lines keeps its values in registers.
[[gnu::noinline]] int64_t DrawEdge(TRasterCanvas& canvas, const int32_t* projected,
                                   uint32_t vertexCount, int32_t a, int32_t b, int64_t penIndex,
                                   TColor tag) {
  if ((static_cast<uint32_t>(a) >= vertexCount) | (static_cast<uint32_t>(b) >= vertexCount)) {
    return penIndex;
  }
  const int32_t* from = projected + 3 * static_cast<int64_t>(a);
  const int32_t* to = projected + 3 * static_cast<int64_t>(b);
  const int64_t index = ClampedDepthIndex(int64_t{from[2]} + to[2]);
  if (index != penIndex) {
    canvas.SetPenColor(ShadePalette[index] | tag);
    canvas.SetBrushStyle(TBrushStyle::Clear);
  }
  canvas.MoveTo(from[0], from[1]);
  canvas.LineTo(to[0], to[1]);
  return index;
}

// Edges one at a time, every case; returns the depth index of the pen. Out of line: its
// loop keeps its own values in registers, apart from the planned groups'.
[[gnu::noinline]] int64_t DrawOneByOne(TRasterCanvas& canvas, TShortLineWriter& lines,
                                       const TEdgeKey* keys, int64_t count, const uint32_t* words,
                                       const int32_t* projected, uint32_t vertexCount,
                                       int64_t penIndex, TColor tag) {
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
        SetPassPen(canvas, lines, index, tag);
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
    penIndex = DrawEdge(canvas, projected, vertexCount, a, b, penIndex, tag);
    lines.FollowPenColor();
  }
  return penIndex;
}

}  // namespace

int64_t DrawEdgeRun(TRasterCanvas& canvas, const TEdgeRunInput& input, int64_t begin, int64_t end,
                    int64_t penIndex, TColor penTag) {
  const TEdgeKey* keys = input.Keys;
  const uint32_t* words = input.Words;
  TShortLineWriter lines(canvas);
  // Groups of short lines between inner vertices in one key layout and the current pen
  // go through the tight loop; the group that stops it decides what follows. A key of the
  // other layout switches layouts (keys are sorted, so the layout changes about once); a
  // group of short lines with a pen change is drawn one edge at a time, setting the pens;
  // a group with any other edge, and the few after it, too: a model of long lines would
  // otherwise plan every group in vain.
  constexpr int64_t kOneByOneAfterRefusal = 16 * kGroup;
  bool wide = false;
  int64_t flippedAt = -1;  // the group at which the layout was last switched
  int64_t e = begin;
  while (e < end) {
    const TShortLineWriter::TPlanner planner = lines.Planner();
    const uint8_t* penTable = kOtherPenBySum[penIndex < 0 ? kNoPen : penIndex].data();
    const TKeyLayout& layout = input.Layouts[wide ? 1 : 0];
    e = wide ? DrawShortGroups<true>(keys, e, end, words, layout, planner, penTable)
             : DrawShortGroups<false>(keys, e, end, words, layout, planner, penTable);
    if (e >= end) break;
    const int64_t count = std::min<int64_t>(end - e, kGroup);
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
    const int64_t oneByOne =
        allShort && inLayout ? kGroup : std::min(end - e, kOneByOneAfterRefusal);
    penIndex = DrawOneByOne(canvas, lines, keys + e, oneByOne, words, input.Projected,
                            input.VertexCount, penIndex, penTag);
    e += oneByOne;
  }
  return penIndex;
}

int64_t FirstPenIndex(const TEdgeRunInput& input, int64_t begin, int64_t end) {
  for (int64_t e = begin; e < end; ++e) {
    int32_t a;
    int32_t b;
    SplitEdgeKey(input.Keys[e], a, b);
    if ((static_cast<uint32_t>(a) < input.VertexCount) &
        (static_cast<uint32_t>(b) < input.VertexCount)) {
      return ClampedDepthIndex(int64_t{input.Projected[3 * static_cast<int64_t>(a) + 2]} +
                               input.Projected[3 * static_cast<int64_t>(b) + 2]);
    }
  }
  return -1;
}
