#pragma once
// PNG pictures through libpng: 8-bit RGB, no interlacing, the library's default compression.

#include <string>

#include "platform/ByteSink.h"
#include "platform/RasterCanvas.h"

// Writes the picture of width x height pixels taken from the canvas's top-left corner, as a
// save's bitmap takes it (white where the canvas does not reach), to sink as a PNG file.
// Rows go to the encoder straight from the canvas, one at a time, so no copy of the whole
// picture is made; the compressed bytes reach the sink as libpng produces them.
// A picture with a side below 1 raises EmptyPngPictureMessage (PNG has no empty picture);
// a failure of the sink propagates as the sink raised it, after libpng's state is released.
void EncodePng(const TRasterCanvas& canvas, int width, int height, TByteSink& sink);
