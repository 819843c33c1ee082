#pragma once
// The clipped one-pixel line of the raster canvas (RasterCanvas.h gives its definition),
// clipped to any rectangle of the canvas: exactly the pixels of the unclipped line that fall
// in the rectangle.

#include <cstddef>
#include <cstdint>

#include "platform/Color.h"

// Columns Left .. Right - 1 and rows Top .. Bottom - 1; empty when either range is.
struct TClipRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

// Whether the line from (x0, y0) up to but not including (x1, y1) sets a pixel of rect.
bool LineReachesRect(const TClipRect& rect, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Sets, in color, the pixels of the line from (x0, y0) up to but not including (x1, y1) that
// lie inside rect, on a canvas whose rows are width pixels long and which holds rect. End
// points may lie anywhere in the 32-bit range.
void DrawLineClipped(TColor* pixels, ptrdiff_t width, const TClipRect& rect, int32_t x0, int32_t y0,
                     int32_t x1, int32_t y1, TColor color);
