#include "view/BandPass.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/LineClip.h"
#include "platform/ThreadPool.h"
#include "view/PassWord.h"
#include "view/ShadePalette.h"

using namespace pass_word;

TParallelDrawThresholds ParallelDrawThresholds;
int64_t BandPassCount = 0;
int BandPassOnlyBand = -1;

namespace {

constexpr int kMaxBands = 64;
constexpr int kBandsPerThread = 2;  // more bands than threads evens out dense regions

// The edge table is cut into blocks of this many edges, and a band's bin is the set of blocks
// with an edge that reaches it. Edges in table order mostly lie near each other on the screen
// (a table sorted by vertex number follows the model's own order), so a block reaches one
// band or two: a band reads few edges besides its own, and binning writes two bytes per block
// instead of one entry per edge.
constexpr int64_t kBlockEdges = 256;

// Per block, the first and the last band its edges reach (first > last: none). A block whose
// edges all lie in one band is drawn there by the one-thread pass's own loop. Kept from pass
// to pass.
struct TBlockBands {
  uint8_t First;
  uint8_t Last;
};
std::vector<TBlockBands> BlockBands;

// floor(p / width) for every p < 2^24 by one multiplication (Granlund and Montgomery).
struct TRowOfPixel {
  uint64_t Multiplier = 0;
  int Shift = 0;
  explicit TRowOfPixel(uint32_t width) {
    int log = 0;
    while ((uint64_t{1} << log) < width) ++log;
    Shift = 24 + log;
    Multiplier = ((uint64_t{1} << Shift) + width - 1) / width;
  }
  uint32_t operator()(uint32_t pixel) const {
    return static_cast<uint32_t>((pixel * Multiplier) >> Shift);
  }
};

// The depth indices a run of the table's drawn edges takes: the first and the last (-1 when
// the run draws none), and how often the index differs from the one before, the first edge
// counting as a change.
struct TPenRun {
  int First = -1;
  int Last = -1;
  int64_t Changes = 0;
};

struct TPass {
  const TBandPassInput* Input;
  int32_t Width;
  int32_t Height;
  int Bands;
  int32_t FirstRow[kMaxBands + 1];
  std::vector<uint8_t> BandOfRow;
  TRowOfPixel RowOf{1};
  TKeyLayout Layouts[2];  // narrow, wide
  int64_t Blocks;
  int Runs;
  TPenRun Pens[kMaxBands];
  TColor* Pixels;
  TShortLineWriter::TPlanner Planner;
};

inline void NotePen(TPenRun& pen, int index) {
  if (pen.First < 0) pen.First = index;
  pen.Changes += index != pen.Last;
  pen.Last = index;
}

// Any edge that is not between two inner vertices: its pen, and the pixels it may reach as
// [low, high] (low > high for none). Returns false for a key naming a vertex not stored.
[[gnu::noinline]] bool GeneralEdgeReach(const TPass& pass, TEdgeKey key, int& depthIndex,
                                        uint32_t& low, uint32_t& high) {
  const TBandPassInput& in = *pass.Input;
  int32_t a;
  int32_t b;
  SplitEdgeKey(key, a, b);
  if ((static_cast<uint32_t>(a) >= in.VertexCount) | (static_cast<uint32_t>(b) >= in.VertexCount)) {
    return false;
  }
  const int32_t* p = in.Projected + 3 * static_cast<int64_t>(a);
  const int32_t* q = in.Projected + 3 * static_cast<int64_t>(b);
  depthIndex = static_cast<int>(ClampedDepthIndex(int64_t{p[2]} + q[2]));
  const int32_t top = std::max(std::min(p[1], q[1]), 0);
  const int32_t bottom = std::min(std::max(p[1], q[1]), pass.Height - 1);
  if (top > bottom || std::max(p[0], q[0]) < 0 || std::min(p[0], q[0]) >= pass.Width) {
    low = 1;
    high = 0;
    return true;
  }
  low = static_cast<uint32_t>(top) * static_cast<uint32_t>(pass.Width);
  high = static_cast<uint32_t>(bottom + 1) * static_cast<uint32_t>(pass.Width) - 1;
  return true;
}

// The bands of each block of a run of blocks, and the pens of its edges.
void BinRun(TPass& pass, int run) {
  const TBandPassInput& in = *pass.Input;
  const auto [firstBlock, endBlock] = PartRange(pass.Blocks, pass.Runs, run);
  const uint32_t* words = in.Words;
  const TKeyLayout narrow = pass.Layouts[0];
  const TKeyLayout wide = pass.Layouts[1];
  TPenRun pen;
  for (int64_t block = firstBlock; block < endBlock; ++block) {
    const int64_t end = std::min(in.EdgeCount, (block + 1) * kBlockEdges);
    uint32_t low = UINT32_MAX;
    uint32_t high = 0;
    for (int64_t e = block * kBlockEdges; e < end; ++e) {
      const TEdgeKey key = in.Keys[e];
      // Keys sorted: the narrow layout's, then the wide one's, so the branch predicts well.
      const bool isNarrow = InLayout(key, narrow);
      if (isNarrow || InLayout(key, wide)) [[likely]] {
        const uint64_t bits = static_cast<uint64_t>(key);
        const uint32_t fieldMask = isNarrow ? narrow.FieldMask : wide.FieldMask;
        const uint32_t from = words[SmallerField(bits, !isNarrow, fieldMask)];
        const uint32_t to = words[LargerField(bits, fieldMask)];
        if (((from | to) & kNotInnerBit) == 0) [[likely]] {
          NotePen(pen, kDepthIndexBySum[DepthFieldSum(from, to)]);
          const uint32_t start = from & kPixelMask;
          const uint32_t stop = to & kPixelMask;
          low = std::min(low, std::min(start, stop));
          high = std::max(high, std::max(start, stop));
          continue;
        }
      }
      int depthIndex;
      uint32_t edgeLow;
      uint32_t edgeHigh;
      if (!GeneralEdgeReach(pass, key, depthIndex, edgeLow, edgeHigh)) continue;
      NotePen(pen, depthIndex);
      if (edgeLow > edgeHigh) continue;
      low = std::min(low, edgeLow);
      high = std::max(high, edgeHigh);
    }
    TBlockBands bands{1, 0};
    if (low <= high) {
      bands.First = pass.BandOfRow[pass.RowOf(low)];
      bands.Last = pass.BandOfRow[pass.RowOf(high)];
    }
    BlockBands[static_cast<size_t>(block)] = bands;
  }
  pass.Pens[run] = pen;
}

// One band's view of the pass.
struct TBandView {
  TClipRect Rect;
  uint32_t Start;   // the band's first pixel
  uint32_t Pixels;  // and their number
};

// Edges one at a time, every case, drawing what falls in the band; returns the depth index
// of the last stored edge's pen (the colour the groups go on with).
[[gnu::noinline]] int64_t DrawBandSpan(const TPass& pass, const TBandView& band,
                                       const TEdgeKey* keys, int64_t count,
                                       TShortLineWriter::TPlanner& planner, int64_t penIndex) {
  const TBandPassInput& in = *pass.Input;
  const int32_t width = pass.Width;
  TColor* const pixels = pass.Pixels;
  for (int64_t e = 0; e < count; ++e) {
    int32_t a;
    int32_t b;
    SplitEdgeKey(keys[e], a, b);
    if ((static_cast<uint32_t>(a) >= in.VertexCount) |
        (static_cast<uint32_t>(b) >= in.VertexCount)) {
      continue;
    }
    const uint32_t from = in.Words[a];
    const uint32_t to = in.Words[b];
    if (((from | to) & kNotInnerBit) == 0) {
      const int64_t index = kDepthIndexBySum[DepthFieldSum(from, to)];
      if (index != penIndex) {
        penIndex = index;
        planner.Color = ShadePalette[index];
      }
      const uint32_t start = from & kPixelMask;
      const uint32_t stop = to & kPixelMask;
      const bool startInside = start - band.Start < band.Pixels;
      const bool stopInside = stop - band.Start < band.Pixels;
      if (startInside & stopInside) {
        uintptr_t first;
        uintptr_t second;
        if (planner.Plan(start, static_cast<int32_t>(stop - start), first, second) == 0) {
          planner.Store(first);
          planner.Store(second);
          continue;
        }
      } else if ((start < band.Start) == (stop < band.Start) && !startInside && !stopInside) {
        continue;  // both end points above the band, or both below it
      }
      const int32_t y0 = static_cast<int32_t>(pass.RowOf(start));
      const int32_t y1 = static_cast<int32_t>(pass.RowOf(stop));
      const int32_t x0 = static_cast<int32_t>(start) - y0 * width;
      const int32_t x1 = static_cast<int32_t>(stop) - y1 * width;
      if (startInside & stopInside) {
        raster_detail::LineInside(pixels, width, x0, y0, x1, y1, planner.Color);
      } else {
        DrawLineClipped(pixels, width, band.Rect, x0, y0, x1, y1, planner.Color);
      }
      continue;
    }
    const int32_t* p = in.Projected + 3 * static_cast<int64_t>(a);
    const int32_t* q = in.Projected + 3 * static_cast<int64_t>(b);
    const int64_t index = ClampedDepthIndex(int64_t{p[2]} + q[2]);
    if (index != penIndex) {
      penIndex = index;
      planner.Color = ShadePalette[index];
    }
    if (std::max(p[1], q[1]) < band.Rect.Top || std::min(p[1], q[1]) >= band.Rect.Bottom) continue;
    DrawLineClipped(pixels, width, band.Rect, p[0], p[1], q[0], q[1], planner.Color);
  }
  return penIndex;
}

// The edges [begin, end) of the table, in order, as far as they fall in the band.
template <bool kWhollyInside>
void DrawBandRange(const TPass& pass, const TBandView& band, int64_t begin, int64_t end,
                   TShortLineWriter::TPlanner& planner, int64_t& penIndex) {
  const TEdgeKey* keys = pass.Input->Keys;
  const uint32_t* words = pass.Input->Words;
  constexpr int64_t kSpanAfterRefusal = 16 * kGroup;
  bool wide = false;
  int64_t flippedAt = -1;
  int64_t e = begin;
  while (e < end) {
    const uint8_t* penTable = kOtherPenBySum[penIndex < 0 ? kNoPen : penIndex].data();
    const TKeyLayout& layout = pass.Layouts[wide ? 1 : 0];
    if constexpr (kWhollyInside) {
      e = wide ? DrawShortGroups<true>(keys, e, end, words, layout, planner, penTable)
               : DrawShortGroups<false>(keys, e, end, words, layout, planner, penTable);
    } else {
      e = wide ? DrawShortGroups<true, true>(keys, e, end, words, layout, planner, penTable,
                                             band.Start, band.Pixels)
               : DrawShortGroups<false, true>(keys, e, end, words, layout, planner, penTable,
                                              band.Start, band.Pixels);
    }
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
      allShort = allShort &&
                 (wide ? PlanShortEdgeInBand<true>(key, words, layout.FieldMask, planner, anyPen,
                                                   band.Start, band.Pixels, first, second)
                       : PlanShortEdgeInBand<false>(key, words, layout.FieldMask, planner, anyPen,
                                                    band.Start, band.Pixels, first, second)) == 0;
    }
    if (!inLayout && flippedAt != e) {
      wide = !wide;
      flippedAt = e;
      continue;
    }
    const int64_t span = allShort && inLayout ? kGroup : std::min(end - e, kSpanAfterRefusal);
    penIndex = DrawBandSpan(pass, band, keys + e, span, planner, penIndex);
    e += span;
  }
}

void DrawBand(const TPass& pass, int band) {
  TBandView view;
  view.Rect = TClipRect{0, pass.FirstRow[band], pass.Width, pass.FirstRow[band + 1]};
  view.Start = static_cast<uint32_t>(view.Rect.Top) * static_cast<uint32_t>(pass.Width);
  view.Pixels =
      static_cast<uint32_t>(view.Rect.Bottom - view.Rect.Top) * static_cast<uint32_t>(pass.Width);
  // The lines of no pixels store into a word of this thread's own.
  TColor scratch = 0;
  TShortLineWriter::TPlanner planner = pass.Planner;
  planner.Scratch = reinterpret_cast<uintptr_t>(&scratch);
  int64_t penIndex = -1;
  const int64_t edgeCount = pass.Input->EdgeCount;
  // Runs of blocks that reach the band, split where a block lies wholly in it or not.
  auto reaches = [&](int64_t block) {
    const TBlockBands b = BlockBands[static_cast<size_t>(block)];
    return b.First <= band && band <= b.Last;
  };
  auto wholly = [&](int64_t block) {
    const TBlockBands b = BlockBands[static_cast<size_t>(block)];
    return b.First == band && b.Last == band;
  };
  for (int64_t block = 0; block < pass.Blocks;) {
    if (!reaches(block)) {
      ++block;
      continue;
    }
    const bool inside = wholly(block);
    int64_t last = block + 1;
    while (last < pass.Blocks && reaches(last) && wholly(last) == inside) ++last;
    const int64_t begin = block * kBlockEdges;
    const int64_t end = std::min(edgeCount, last * kBlockEdges);
    if (inside) {
      DrawBandRange<true>(pass, view, begin, end, planner, penIndex);
    } else {
      DrawBandRange<false>(pass, view, begin, end, planner, penIndex);
    }
    block = last;
  }
}

}  // namespace

int BandCount(int32_t height, int threads) {
  threads = std::clamp(threads, 1, kMaxBands / kBandsPerThread);
  return std::max(1, std::min(threads * kBandsPerThread, height));
}

int32_t BandFirstRow(int32_t height, int threads, int band) {
  return static_cast<int32_t>(int64_t{std::max(height, 0)} * band / BandCount(height, threads));
}

void DrawEdgesInBands(TRasterCanvas& canvas, const TBandPassInput& input, int threads) {
  ++BandPassCount;
  threads = std::clamp(threads, 1, kMaxBands / kBandsPerThread);
  TPass pass{};
  pass.Input = &input;
  pass.Width = canvas.Width();
  pass.Height = canvas.Height();
  pass.Bands = BandCount(pass.Height, threads);
  pass.BandOfRow.resize(static_cast<size_t>(std::max(pass.Height, 1)));
  for (int k = 0; k <= pass.Bands; ++k) pass.FirstRow[k] = BandFirstRow(pass.Height, threads, k);
  for (int k = 0; k < pass.Bands; ++k) {
    for (int32_t row = pass.FirstRow[k]; row < pass.FirstRow[k + 1]; ++row) {
      pass.BandOfRow[static_cast<size_t>(row)] = static_cast<uint8_t>(k);
    }
  }
  pass.RowOf = TRowOfPixel(static_cast<uint32_t>(std::max(pass.Width, 1)));
  pass.Layouts[0] = NarrowLayout(input.WordCount);
  pass.Layouts[1] = WideLayout(input.WordCount);
  pass.Blocks = (input.EdgeCount + kBlockEdges - 1) / kBlockEdges;
  pass.Runs = threads;
  pass.Pixels = canvas.Pixels().data();
  pass.Planner = TShortLineWriter(canvas).Planner();
  if (static_cast<int64_t>(BlockBands.size()) < pass.Blocks) {
    BlockBands.resize(static_cast<size_t>(pass.Blocks));
  }
  ParallelFor(pass.Runs, [&](int run) { BinRun(pass, run); });
  if (pass.Height > 0 && pass.Width > 0) {
    ParallelFor(pass.Bands, [&](int band) {
      if (BandPassOnlyBand < 0 || band == BandPassOnlyBand) DrawBand(pass, band);
    });
  }
  int64_t sets = 0;
  int last = -1;
  for (int run = 0; run < pass.Runs; ++run) {
    const TPenRun& pen = pass.Pens[run];
    if (pen.First < 0) continue;
    sets += pen.Changes - (pen.First == last ? 1 : 0);
    last = pen.Last;
  }
  if (sets > 0) {
    canvas.RecordPenColorSets(ShadePalette[last], sets);
    canvas.SetBrushStyle(TBrushStyle::Clear);
  }
}

void ResetBandPass() {
  ParallelDrawThresholds = TParallelDrawThresholds{};
  BandPassCount = 0;
  BandPassOnlyBand = -1;
  std::vector<TBlockBands>().swap(BlockBands);
}
