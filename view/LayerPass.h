#pragma once
// The lines of a drawing pass on several threads, by runs of the edge table. The table is
// cut into one run per thread, in order; the first run is drawn on the canvas itself, every
// other one on a layer of its own that starts with no pixel set, by the one-thread pass's
// loop. Each pixel then takes the colour of the last layer that set it, else keeps the
// canvas's, and the layers go back to no pixel set. The last line in table order that sets
// a pixel is the last line of the last run that sets it, so the picture is the one-thread pass's,
// and so are the pen's colour and count of settings, added up over the runs.

#include <cstdint>

#include "platform/RasterCanvas.h"
#include "view/EdgeRun.h"

// Draws the edges [0, edgeCount) of input on canvas in at most runs runs (fewer when the
// layers would take too much memory, LayerPassRuns), and leaves the pen's colour, its count
// of settings and the brush as the one-thread pass does; the pen position is the caller's.
// Raises std::bad_alloc, having drawn nothing, when the layers cannot be allocated.
void DrawEdgesInLayers(TRasterCanvas& canvas, const TEdgeRunInput& input, int64_t edgeCount,
                       int runs);

// The runs of a pass with the given thread count on a canvas of the given size: at most 64,
// and no more layers than fit in kLayerBudgetBytes.
inline constexpr int64_t kLayerBudgetBytes = int64_t{64} << 20;
int LayerPassRuns(int threads, int32_t width, int32_t height);

// A pass with more than one thread draws in one run per LayerRunEdges edges (as many as it
// has threads at most; one run is the one-thread pass), and projects in parts from
// ProjectionVertices vertices: with fewer, the threads cost more than they save. (Measured
// on 4 threads: a quarter of a million edges gain from four runs against two; 50000 edges
// gain nothing from two runs, so they stay on one thread.)
struct TParallelDrawThresholds {
  int64_t LayerRunEdges = 60000;
  int64_t ProjectionVertices = 100000;
};

// The runs for a pass of edgeCount edges with the given thread count, by the thresholds.
int LayerRunsFor(int64_t edgeCount, int threads);
extern TParallelDrawThresholds ParallelDrawThresholds;
// How many passes drew in layers since program start (tests check that theirs did).
extern int64_t LayerPassCount;

// Back to program start: the thresholds as above, no layers kept.
void ResetLayerPass();
