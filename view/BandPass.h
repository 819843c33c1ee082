#pragma once
// The lines of a drawing pass on several threads, by horizontal bands of the paint box. The
// edges are first binned by band, in edge order, each thread binning a run of the edge table;

// its band. Every pixel is set by the same lines in the same order as in one pass over the
// table, so the picture is the same, and the pen's colour and count of settings are those of
// that pass.

#include <cstddef>
#include <cstdint>

#include "geometry/ModelStore.h"
#include "platform/RasterCanvas.h"

struct TBandPassInput {
  const TEdgeKey* Keys = nullptr;
  int64_t EdgeCount = 0;
  const uint32_t* Words = nullptr;  // the pass's vertex words (PassWord.h)
  const int32_t* Projected = nullptr;
  uint32_t VertexCount = 0;  // keys naming a vertex at or above it are skipped
  size_t WordCount = 0;      // the words' number, a power of two above VertexCount
};

// Draws every edge of input on canvas with at most threads threads, and leaves the pen's
// colour, its count of settings and the brush as the one-thread pass does; the pen position
// is the caller's. The canvas's short-line table must be built (a TShortLineWriter made)
// before.
void DrawEdgesInBands(TRasterCanvas& canvas, const TBandPassInput& input, int threads);

// From how many edges a pass draws in bands when it has more than one thread, and from how
// many vertices it projects in parts: below these the threads cost more than they save.
// Measured on 4 cores, the band pass is about even with one thread at 1M edges and gains
// up to a third at 3M when the cores are not shared with other work; on busy cores it loses.
struct TParallelDrawThresholds {
  int64_t BandPassEdges = 1000000;
  int64_t ProjectionVertices = 100000;
};
extern TParallelDrawThresholds ParallelDrawThresholds;
// How many passes drew in bands since program start (tests check that theirs did).
extern int64_t BandPassCount;
// -1: every band is drawn. A band's number: that band alone, so a test can see that a band
// sets the pixels of its own rows and no others.
extern int BandPassOnlyBand;

// The bands of a pass with the given thread count on a paint box of the given height, and
// the first row of band k (k = BandCount(...) gives the height).
int BandCount(int32_t height, int threads);
int32_t BandFirstRow(int32_t height, int threads, int band);

// Back to program start: the thresholds as above, every band drawn, no bins kept.
void ResetBandPass();
