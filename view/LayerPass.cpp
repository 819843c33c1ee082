#include "view/LayerPass.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ThreadPool.h"
#include "view/ShadePalette.h"

TParallelDrawThresholds ParallelDrawThresholds;
int64_t LayerPassCount = 0;

namespace {

constexpr int kMaxThreads = 64;
// Chunk c's pen colours carry c in bits 24 to 30 (no grey has bits above 23), so a tagged
// pixel is a positive 32-bit number, higher for a later chunk, and 0 is a pixel no chunk set.
constexpr int kMaxChunks = 127;
constexpr int kTagShift = 24;
constexpr TColor kGreyBits = 0xFFFFFF;

// The layers of the runs, kept from pass to pass.
std::vector<TRasterCanvas> Layers;

// The depth indices of a chunk's pens: the first and the last set (-1 for none) and how many
// settings it made.
struct TChunkPens {
  int64_t First = -1;
  int64_t Last = -1;
  int64_t Sets = 0;
};

// Four tagged pixels in a vector register (the compiler's vector type: SSE2 on x86-64).
using TFourPixels = int32_t __attribute__((vector_size(16)));

inline TFourPixels LoadFour(const void* at) {
  TFourPixels four;
  std::memcpy(&four, at, sizeof(four));
  return four;
}

inline void StoreFour(void* at, TFourPixels four) {
  std::memcpy(at, &four, sizeof(four));
}

// A merge goes through the canvas in pieces that stay in the first-level cache while every
// layer is laid over them, in blocks of 16 pixels.
constexpr int64_t kPiece = 2048;
constexpr int64_t kMergeBlock = 16;
constexpr int64_t kPieceBlocks = kPiece / kMergeBlock;

// The highest tagged pixels of a piece's layers so far, for the blocks where one was set.
struct TPieceMerge {
  alignas(64) int32_t Highest[kPiece];
  bool Set[kPieceBlocks];
};

// Lays the 16 tagged pixels at from over the block's highest so far, and sets them back to
// 0. A block with no pixel set, as many blocks of a layer are (a chunk's lines mostly fall
// in a part of the picture, since the table's order follows the model's), is only read.
inline void MergeBlock(TPieceMerge& merge, int64_t block, TColor* from) {
  TFourPixels values[4];
  TFourPixels any = {0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    values[k] = LoadFour(from + 4 * k);
    any |= values[k];
  }
  uint64_t halves[2];
  std::memcpy(halves, &any, sizeof(halves));
  if ((halves[0] | halves[1]) == 0) return;
  int32_t* highest = merge.Highest + block * kMergeBlock;
  const bool earlier = merge.Set[block];
  for (int k = 0; k < 4; ++k) {
    if (earlier) {
      const TFourPixels before = LoadFour(highest + 4 * k);
      const TFourPixels later = values[k] > before;
      values[k] = (values[k] & later) | (before & ~later);
    }
    StoreFour(highest + 4 * k, values[k]);
    StoreFour(from + 4 * k, TFourPixels{0, 0, 0, 0});
  }
  merge.Set[block] = true;
}

// The block's pixels that a layer set take the grey of the highest tag.
inline void FinishBlock(const TPieceMerge& merge, int64_t block, TColor* pixels) {
  const int32_t* highest = merge.Highest + block * kMergeBlock;
  constexpr TFourPixels kGrey = {kGreyBits, kGreyBits, kGreyBits, kGreyBits};
  for (int k = 0; k < 4; ++k) {
    const TFourPixels value = LoadFour(highest + 4 * k);
    const TFourPixels keep = value == 0;
    StoreFour(pixels + 4 * k, (value & kGrey & ~keep) | (LoadFour(pixels + 4 * k) & keep));
  }
}

// Pixels [begin, end) of the canvas take the grey of the highest tag that a layer holds
// there, and the layers' pixels go back to 0 for the next pass.
void MergeLayers(TColor* pixels, TColor* const* layers, int count, int64_t begin, int64_t end) {
  TPieceMerge merge;
  for (int64_t piece = begin; piece < end; piece += kPiece) {
    const int64_t blocks = std::min(end - piece, kPiece) / kMergeBlock;
    const int64_t pieceEnd = std::min(end, piece + kPiece);
    std::fill(merge.Set, merge.Set + blocks, false);
    for (int layer = 0; layer < count; ++layer) {
      TColor* from = layers[layer] + piece;
      for (int64_t block = 0; block < blocks; ++block) {
        MergeBlock(merge, block, from + block * kMergeBlock);
      }
    }
    for (int64_t block = 0; block < blocks; ++block) {
      if (merge.Set[block]) FinishBlock(merge, block, pixels + piece + block * kMergeBlock);
    }
    // The pixels after the last whole block, one at a time.
    for (int64_t i = piece + blocks * kMergeBlock; i < pieceEnd; ++i) {
      TColor highest = 0;
      for (int layer = 0; layer < count; ++layer) {
        highest = std::max(highest, layers[layer][i]);
        layers[layer][i] = 0;
      }
      if (highest != 0) pixels[i] = highest & kGreyBits;
    }
  }
}

// Layers for count threads, of the canvas's size, with no pixel set; before anything is
// drawn, so that a failed allocation leaves the picture as it was. A layer's pages are
// cleared on a thread of their own.
void SizeLayers(int count, int32_t width, int32_t height) {
  if (static_cast<int>(Layers.size()) < count) Layers.resize(static_cast<size_t>(count));
  const auto sized = [&](const TRasterCanvas& layer) {
    return layer.Width() == width && layer.Height() == height;
  };
  if (std::all_of(Layers.begin(), Layers.begin() + count, sized)) return;
  try {
    ParallelFor(
        count,
        [&](int slot) {
          TRasterCanvas& layer = Layers[static_cast<size_t>(slot)];
          if (sized(layer)) return;
          layer.SetSize(width, height);
          std::fill(layer.Pixels().begin(), layer.Pixels().end(), 0);
        },
        count);
  } catch (...) {
    // A layer whose allocation failed is not whole: none is kept.
    std::vector<TRasterCanvas>().swap(Layers);
    throw;
  }
}

int ChunksFor(int64_t edgeCount, int threads) {
  const int64_t chunks = edgeCount / std::max<int64_t>(ParallelDrawThresholds.ChunkEdges, 1);
  return static_cast<int>(std::clamp<int64_t>(chunks, threads, kMaxChunks));
}

// The chunks of a pass: run r's own chunks are [FirstChunk[r], FirstChunk[r + 1]), and
// NextChunk[r] is the next of them that no run has taken.
struct TChunkPlan {
  int64_t EdgeCount = 0;
  int Chunks = 0;
  int Runs = 0;
  int FirstChunk[kMaxThreads + 1] = {};
  std::atomic<int> NextChunk[kMaxThreads];

  std::pair<long long, long long> EdgesOf(int chunk) const {
    return PartRange(EdgeCount, Chunks, chunk);
  }
  // The next chunk of run from's own that no run has taken yet, now taken; -1 when none is
  // left.
  int Take(int from) {
    const int chunk = NextChunk[from].fetch_add(1, std::memory_order_relaxed);
    return chunk < FirstChunk[from + 1] ? chunk : -1;
  }
};

// Plan: the chunks of edgeCount edges in runs runs, in order.
void PlanChunks(TChunkPlan& plan, int64_t edgeCount, int runs) {
  plan.EdgeCount = edgeCount;
  plan.Chunks = ChunksFor(edgeCount, runs);
  plan.Runs = runs;
  for (int run = 0; run < runs; ++run) {
    plan.FirstChunk[run] = static_cast<int>(PartRange(plan.Chunks, runs, run).first);
  }
  plan.FirstChunk[runs] = plan.Chunks;
  for (int run = 0; run < runs; ++run) {
    // Run 0 is drawn whole, by its own task: none of its chunks is left to take.
    plan.NextChunk[run].store(plan.FirstChunk[run == 0 ? 1 : run], std::memory_order_relaxed);
  }
}

// Draws edges [begin, end) on target with the pen colours tagged by tag, and notes the
// chunk's pens.
void DrawChunk(TRasterCanvas& target, const TEdgeRunInput& input, int64_t begin, int64_t end,
               TColor tag, TChunkPens& pens) {
  const int64_t setsBefore = target.PenColorSets();
  pens.Last = DrawEdgeRun(target, input, begin, end, -1, tag);
  pens.Sets = target.PenColorSets() - setsBefore;
  pens.First = FirstPenIndex(input, begin, end);
}

// Draw: run 0 comes before every other chunk, so it is drawn on the canvas, whole (no other
// run's thread takes its chunks). Then each run draws its own chunks, then those that the
// later runs have not taken yet, on its layer: always in table order, so the layer keeps the
// last of its chunks that set a pixel. drewOnLayer[r] tells whether run r's layer has any.
void DrawRuns(TRasterCanvas& canvas, const TEdgeRunInput& input, TChunkPlan& plan, TChunkPens* pens,
              bool* drewOnLayer) {
  ParallelFor(
      plan.Runs,
      [&](int run) {
        if (run == 0) {
          DrawChunk(canvas, input, 0, plan.EdgesOf(plan.FirstChunk[1] - 1).second, 0, pens[0]);
        }
        TRasterCanvas& layer = Layers[static_cast<size_t>(run)];
        for (int from = run; from < plan.Runs; ++from) {
          for (int chunk = plan.Take(from); chunk >= 0; chunk = plan.Take(from)) {
            const auto [begin, end] = plan.EdgesOf(chunk);
            drewOnLayer[run] = true;
            DrawChunk(layer, input, begin, end, static_cast<TColor>(chunk) << kTagShift,
                      pens[chunk]);
          }
        }
      },
      plan.Runs);
}

// Merge: the layers that were drawn on laid over the canvas, by rows, in more parts than
// threads, so that a thread held up elsewhere takes fewer.
void MergeDrawnLayers(TRasterCanvas& canvas, const bool* drewOnLayer, int runs) {
  TColor* layers[kMaxThreads];
  int layerCount = 0;
  for (int run = 0; run < runs; ++run) {
    if (drewOnLayer[run]) layers[layerCount++] = Layers[static_cast<size_t>(run)].Pixels().data();
  }
  const int32_t width = canvas.Width();
  const int32_t height = canvas.Height();
  if (layerCount == 0 || height <= 0 || width <= 0) return;
  TColor* pixels = canvas.Pixels().data();
  const int parts = static_cast<int>(std::min<int64_t>(4 * int64_t{runs}, height));
  ParallelFor(
      parts,
      [&](int part) {
        const auto [firstRow, endRow] = PartRange(height, parts, part);
        MergeLayers(pixels, layers, layerCount, firstRow * int64_t{width}, endRow * int64_t{width});
      },
      runs);
}

// Pens: run 0 set the canvas's own pen; the other chunks' settings follow it, less the first
// of a chunk that goes on in the colour the chunks before it ended in.
void RecordChunkPens(TRasterCanvas& canvas, const TChunkPens* pens, int chunks) {
  int64_t sets = 0;
  int64_t last = pens[0].Last;
  for (int chunk = 1; chunk < chunks; ++chunk) {
    const TChunkPens& pen = pens[chunk];
    if (pen.First < 0) continue;
    sets += pen.Sets - (pen.First == last ? 1 : 0);
    last = pen.Last;
  }
  if (sets > 0) {
    canvas.RecordPenColorSets(ShadePalette[last], sets);
    canvas.SetBrushStyle(TBrushStyle::Clear);
  }
}

}  // namespace

int LayerPassThreads(int threads, int32_t width, int32_t height) {
  const int64_t layerBytes =
      std::max<int64_t>(int64_t{std::max(width, 1)} * std::max(height, 1) * sizeof(TColor), 1);
  const int64_t affordable = kLayerBudgetBytes / layerBytes;
  return static_cast<int>(
      std::clamp<int64_t>(std::min<int64_t>(threads, affordable), 1, kMaxThreads));
}

int LayerThreadsFor(int64_t edgeCount, int threads) {
  const int64_t wanted = edgeCount / std::max<int64_t>(ParallelDrawThresholds.EdgesPerThread, 1);
  return static_cast<int>(std::clamp<int64_t>(wanted, 1, std::clamp(threads, 1, kMaxThreads)));
}

void DrawEdgesInLayers(TRasterCanvas& canvas, const TEdgeRunInput& input, int64_t edgeCount,
                       int threads) {
  threads = std::min(LayerPassThreads(threads, canvas.Width(), canvas.Height()), ThreadCount());
  if (threads <= 1) {
    DrawEdgeRun(canvas, input, 0, edgeCount, -1);
    return;
  }
  TChunkPlan plan;
  PlanChunks(plan, edgeCount, threads);
  SizeLayers(threads, canvas.Width(), canvas.Height());
  ++LayerPassCount;
  TChunkPens pens[kMaxChunks];
  bool drewOnLayer[kMaxThreads] = {};
  DrawRuns(canvas, input, plan, pens, drewOnLayer);
  MergeDrawnLayers(canvas, drewOnLayer, threads);
  RecordChunkPens(canvas, pens, plan.Chunks);
}

void ResetLayerPass() {
  ParallelDrawThresholds = TParallelDrawThresholds{};
  LayerPassCount = 0;
  std::vector<TRasterCanvas>().swap(Layers);
}
