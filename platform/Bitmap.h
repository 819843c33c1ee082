#pragma once
// Windows bitmap (BMP) pictures: the picture of a save, and its encoder onto a byte sink.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteSink.h"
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

// Writes the BMP file of a picture through the sink: 14-byte file header ("BM", file size,
// two zero words, pixel offset 54), 40-byte information header (width, positive height, 1
// plane, 32 bits per pixel, no compression, pixel data size, zero resolutions, 0 colours),
// then the rows bottom-up as B, G, R, 0 bytes (each row a multiple of 4 bytes). The rows
// are read from the picture's own memory, one row at a time: the encoder holds one row
// besides what the sink keeps. pixels: width * height colours, top row first.
void EncodeBmp(const TColor* pixels, int width, int height, TByteSink& sink);
void EncodeBmp(const TBitmap& bitmap, TByteSink& sink);
void EncodeBmp(const TRasterCanvas& canvas, TByteSink& sink);
// The same bytes in memory.
std::vector<uint8_t> EncodeBmp(const TBitmap& bitmap);

// Decodes a 32- or 24-bit uncompressed BMP (for tests); false when the bytes are not one.
bool DecodeBmp(const std::vector<uint8_t>& bytes, TBitmap& bitmap);

// Saves bytes made beforehand by the rules of SavePictureFile (PictureFile.h).
void SaveBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes);
