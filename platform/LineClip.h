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

// The pixels of the line from (x0, y0) up to but not including (x1, y1) that lie inside rect,
// as steps: Count pixels, the first at Index (y * width + x), which is step First of the
// unclipped line's Steps (its n); from each pixel the next lies MajorStep on, plus MinorStep
// where the minor coordinate carries (Rest += TwoMinor reaching TwoMajor, which then goes
// off Rest). For a walk that needs to know where on its line each pixel lies.
struct TLineSteps {
  int64_t First = 0;
  int64_t Count = 0;
  int64_t Steps = 0;
  ptrdiff_t Index = 0;
  ptrdiff_t MajorStep = 0;
  ptrdiff_t MinorStep = 0;
  int64_t TwoMajor = 0;
  int64_t TwoMinor = 0;
  int64_t Rest = 0;
};
// False when the line sets no pixel of rect.
bool ClipLineSteps(ptrdiff_t width, const TClipRect& rect, int32_t x0, int32_t y0, int32_t x1,
                   int32_t y1, TLineSteps& steps);
