#pragma once
// The drawing pass's loop over a run of the edge table: what one thread does for the whole
// table, and each thread of a pass in layers (LayerPass.h) for its own run.

#include <cstdint>

#include "geometry/ModelStore.h"
#include "platform/RasterCanvas.h"

struct TEdgeRunInput {
  const TEdgeKey* Keys = nullptr;
  const uint32_t* Words = nullptr;  // the pass's vertex words (PixelDepthWord.h)
  const int32_t* Projected = nullptr;
  uint32_t VertexCount = 0;  // keys naming a vertex at or above it are skipped
  TKeyLayout Layouts[2];     // narrow and wide, for the words' number
};

// Draws the edges [begin, end) of the table on canvas, in table order, each in the grey of
// its depth index, setting the canvas's pen (and its brush Clear) only where the index
// differs from the one before; penIndex is the index of the pen the pass set last (-1 for
// none yet). Returns the index of the pen it leaves. The pen position is the caller's.
// penTag is added to every pen colour the run sets: 0 on the picture itself, bits above a
// grey's 24 on a layer that must tell the runs drawn on it apart (LayerPass.h).
int64_t DrawEdgeRun(TRasterCanvas& canvas, const TEdgeRunInput& input, int64_t begin, int64_t end,
                    int64_t penIndex, TColor penTag = 0);

// The depth index of the first edge of [begin, end) naming two stored vertices (the pen a
// run sets first), or -1 when there is none.
int64_t FirstPenIndex(const TEdgeRunInput& input, int64_t begin, int64_t end);
