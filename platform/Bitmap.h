#pragma once
// Windows bitmap (BMP) pictures, written in memory first and saved through a file wrapper.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/RasterCanvas.h"

// The picture of a save: a copy of a canvas rectangle, white where nothing was copied.
struct TBitmap {
  int Width = 0;
  int Height = 0;
  std::vector<TColor> Pixels;  // top row first, 0x00RRGGBB
};

// A white bitmap of the given size.
TBitmap CreateBitmap(int width, int height);
// Copies the canvas rectangle (0, 0, width, height) one to one into the bitmap.
void CopyCanvasToBitmap(const TRasterCanvas& canvas, TBitmap& bitmap);

// The BMP file bytes: 14-byte file header ("BM", file size, two zero words, pixel offset
// 54), 40-byte information header (width, positive height, 1 plane, 32 bits per pixel, no
// compression, pixel data size, zero resolutions, 0 colours), then the rows bottom-up as
// B, G, R, 0 bytes (each row a multiple of 4 bytes).
std::vector<uint8_t> EncodeBmp(const TBitmap& bitmap);

// Decodes a 32- or 24-bit uncompressed BMP (for tests); false when the bytes are not one.
bool DecodeBmp(const std::vector<uint8_t>& bytes, TBitmap& bitmap);

// Writes the bytes to path so that a failure never leaves a partial file nor harms the file
// it replaces: a temporary file in the same folder, fsynced, renamed over the target when
// complete (a symbolic link's target is replaced, the link stays; a replaced file keeps its
// permissions). A folder that takes no new file is refused even when it holds a writable
// file of that name: overwriting in place could leave half a picture. Raises "Cannot create
// file <path>" when the file cannot be created (no folder, no permission, a folder of that
// name, an existing file that is not writable) and "Stream write error" when writing fails
// part-way.
void SaveBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes);
