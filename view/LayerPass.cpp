#include "view/LayerPass.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ThreadPool.h"
#include "view/ShadePalette.h"

TParallelDrawThresholds ParallelDrawThresholds;
int64_t LayerPassCount = 0;

namespace {

constexpr int kMaxRuns = 64;
// A layer's pixel that no line has set: no grey has bits above 23.
constexpr TColor kUnset = 0xFF000000u;

// The layers of runs 1, 2, ..., kept from pass to pass.
std::vector<TRasterCanvas> Layers;

// The depth indices of a run's pens: the first and the last set (-1 for none) and how many
// settings it made.
struct TRunPens {
  int64_t First = -1;
  int64_t Last = -1;
  int64_t Sets = 0;
};

// Four pixels in a vector register (the compiler's vector type: SSE2 on x86-64).
using TFourPixels = TColor __attribute__((vector_size(16)));
using TFourMasks = int32_t __attribute__((vector_size(16)));

inline TFourPixels LoadFour(const TColor* at) {
  TFourPixels four;
  std::memcpy(&four, at, sizeof(four));
  return four;
}

inline void StoreFour(TColor* at, TFourPixels four) {
  std::memcpy(at, &four, sizeof(four));
}

// The 16 pixels at pixels take the colour of the 16 at from where from set them, and those go
// back to unset. A block with no pixel set, as many blocks of a layer are (a run's lines
// mostly fall in a part of the picture, since the table's order follows the model's), is
// only read: neither the canvas nor the layer is written there.
constexpr int64_t kMergeBlock = 16;
inline void MergeBlock(TColor* pixels, TColor* from) {
  constexpr TFourPixels kUnsetFour = {kUnset, kUnset, kUnset, kUnset};
  TFourPixels values[4];
  TFourMasks unset[4];
  for (int k = 0; k < 4; ++k) {
    values[k] = LoadFour(from + 4 * k);
    unset[k] = values[k] == kUnsetFour;
  }
  const TFourMasks allUnset = unset[0] & unset[1] & unset[2] & unset[3];
  uint64_t halves[2];
  std::memcpy(halves, &allUnset, sizeof(halves));
  if ((halves[0] & halves[1]) == ~uint64_t{0}) return;
  for (int k = 0; k < 4; ++k) {
    const TFourPixels keep = reinterpret_cast<TFourPixels>(unset[k]);
    StoreFour(pixels + 4 * k, (values[k] & ~keep) | (LoadFour(pixels + 4 * k) & keep));
    StoreFour(from + 4 * k, kUnsetFour);
  }
}

// Pixels [begin, end) of the canvas take the colour of the last of the layers that set them,
// and the layers' pixels go back to unset for the next pass.
void MergeLayers(TColor* pixels, TColor* const* layers, int count, int64_t begin, int64_t end) {
  // In pieces that stay in the first-level cache while every layer is laid over them.
  constexpr int64_t kPiece = 2048;
  for (int64_t piece = begin; piece < end; piece += kPiece) {
    const int64_t pieceEnd = std::min(end, piece + kPiece);
    for (int layer = 0; layer < count; ++layer) {
      TColor* from = layers[layer];
      int64_t i = piece;
      for (; pieceEnd - i >= kMergeBlock; i += kMergeBlock) MergeBlock(pixels + i, from + i);
      for (; i < pieceEnd; ++i) {
        const TColor value = from[i];
        pixels[i] = value != kUnset ? value : pixels[i];
        from[i] = kUnset;
      }
    }
  }
}

}  // namespace

int LayerPassRuns(int threads, int32_t width, int32_t height) {
  const int64_t layerBytes =
      std::max<int64_t>(int64_t{std::max(width, 1)} * std::max(height, 1) * sizeof(TColor), 1);
  const int64_t affordable = 1 + kLayerBudgetBytes / layerBytes;
  return static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(threads, affordable), 1, kMaxRuns));
}

int LayerRunsFor(int64_t edgeCount, int threads) {
  const int64_t runs = edgeCount / std::max<int64_t>(ParallelDrawThresholds.LayerRunEdges, 1);
  return static_cast<int>(std::clamp<int64_t>(runs, 1, std::clamp(threads, 1, kMaxRuns)));
}

void DrawEdgesInLayers(TRasterCanvas& canvas, const TEdgeRunInput& input, int64_t edgeCount,
                       int runs) {
  const int32_t width = canvas.Width();
  const int32_t height = canvas.Height();
  runs = std::min(runs, LayerPassRuns(runs, width, height));
  const int layerCount = runs - 1;
  if (static_cast<int>(Layers.size()) < layerCount) Layers.resize(static_cast<size_t>(layerCount));
  ++LayerPassCount;
  TRunPens pens[kMaxRuns];
  ParallelFor(runs, [&](int run) {
    const auto [begin, end] = PartRange(edgeCount, runs, run);
    TRasterCanvas& target = run == 0 ? canvas : Layers[static_cast<size_t>(run - 1)];
    // Each run sizes its own layer: a new layer's pages are then cleared side by side.
    if (run > 0 && (target.Width() != width || target.Height() != height)) {
      target.SetSize(width, height);
      std::fill(target.Pixels().begin(), target.Pixels().end(), kUnset);
    }
    const int64_t setsBefore = target.PenColorSets();
    pens[run].Last = DrawEdgeRun(target, input, begin, end, -1);
    pens[run].Sets = target.PenColorSets() - setsBefore;
    pens[run].First = FirstPenIndex(input, begin, end);
  });
  if (layerCount > 0 && height > 0 && width > 0) {
    TColor* layers[kMaxRuns];
    for (int layer = 0; layer < layerCount; ++layer) {
      layers[layer] = Layers[static_cast<size_t>(layer)].Pixels().data();
    }
    TColor* pixels = canvas.Pixels().data();
    const int parts = std::min(runs, height);
    ParallelFor(parts, [&](int part) {
      const auto [firstRow, endRow] = PartRange(height, parts, part);
      MergeLayers(pixels, layers, layerCount, firstRow * int64_t{width}, endRow * int64_t{width});
    });
  }
  // The first run set the canvas's own pen; the others' settings follow it, less the first
  // of a run that goes on in the colour the runs before it ended in.
  int64_t sets = 0;
  int64_t last = pens[0].Last;
  for (int run = 1; run < runs; ++run) {
    const TRunPens& pen = pens[run];
    if (pen.First < 0) continue;
    sets += pen.Sets - (pen.First == last ? 1 : 0);
    last = pen.Last;
  }
  if (sets > 0) {
    canvas.RecordPenColorSets(ShadePalette[last], sets);
    canvas.SetBrushStyle(TBrushStyle::Clear);
  }
}

void ResetLayerPass() {
  ParallelDrawThresholds = TParallelDrawThresholds{};
  LayerPassCount = 0;
  std::vector<TRasterCanvas>().swap(Layers);
}
