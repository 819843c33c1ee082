#pragma once
// The lines of a drawing pass on several threads, by runs of the edge table, one per thread,
// in order, each cut into chunks. Run 0 is drawn on the canvas itself; every other run on a
// layer of its own that starts with no pixel set, by the one-thread pass's loop, its pen
// colours tagged with the chunk's number in the bits above a grey's 24. A run that is done
// takes the chunks that the later runs have not reached yet, in order, on its layer, so a
// run slowed by long lines or by another program's work is helped; a layer thus always gets
// its chunks in table order and keeps the last of them that set a pixel. Each pixel then
// takes the grey of the highest tag that any layer holds there, else keeps the canvas's, and
// the layers go back to no pixel set. The last line in table order that sets a pixel is the
// last line of the last chunk that sets it, so the picture is the one-thread pass's, and so
// are the pen's colour and count of settings, added up over the chunks.

#include <cstdint>

#include "platform/RasterCanvas.h"
#include "view/EdgeRun.h"

// Draws the edges [0, edgeCount) of input on canvas on at most threads threads (fewer when
// their layers would take too much memory, LayerPassThreads), and leaves the pen's colour,
// its count of settings and the brush as the one-thread pass does; the pen position is the
// caller's. Raises std::bad_alloc, having drawn nothing, when the layers cannot be allocated.
void DrawEdgesInLayers(TRasterCanvas& canvas, const TEdgeRunInput& input, int64_t edgeCount,
                       int threads);

// The threads of a pass with the given thread count on a canvas of the given size: at most
// 64, and no more layers (one per thread) than fit in kLayerBudgetBytes.
inline constexpr int64_t kLayerBudgetBytes = int64_t{64} << 20;
int LayerPassThreads(int threads, int32_t width, int32_t height);

// A pass with more than one thread draws on a thread per EdgesPerThread edges (as many as
// it has at most; one thread is the one-thread pass), in chunks of ChunkEdges edges (at
// least one per run and at most 127, the tags a pixel can hold), and projects in parts
// from ProjectionVertices vertices: with fewer, the threads cost more than they save.
// (Measured on 4 threads: a quarter of a million edges gain from four threads against two;
// 50000 edges gain nothing from two, so they stay on one thread.)
struct TParallelDrawThresholds {
  int64_t EdgesPerThread = 60000;
  int64_t ChunkEdges = 16384;
  int64_t ProjectionVertices = 100000;
};

// The threads for a pass of edgeCount edges with the given thread count, by the thresholds.
int LayerThreadsFor(int64_t edgeCount, int threads);
extern TParallelDrawThresholds ParallelDrawThresholds;
// How many passes drew in layers since program start (tests check that theirs did).
extern int64_t LayerPassCount;

// Back to program start: the thresholds as above, no layers kept.
void ResetLayerPass();
