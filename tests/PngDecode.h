#pragma once
// Reads a PNG back for the tests, with libpng's simplified reader (a road of its own, apart
// from the encoder's), as a white-initialised bitmap of 0x00RRGGBB words.

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"

inline bool DecodePng(const void* data, size_t size, TBitmap& bitmap) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  bitmap = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height));
  for (size_t i = 0; i < bitmap.Pixels.size(); ++i) {
    bitmap.Pixels[i] = static_cast<TColor>(rgb[3 * i]) << 16 |
                       static_cast<TColor>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  }
  return true;
}

template <typename Bytes>
bool DecodePng(const Bytes& bytes, TBitmap& bitmap) {
  return DecodePng(bytes.data(), bytes.size(), bitmap);
}
