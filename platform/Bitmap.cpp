/*
 * Makes white pictures, fills them from a canvas and converts them to and from BMP bytes. The
 * bitmap and canvas overloads of the encoder end in the one taking raw pixels, which gives the
 * sink the headers first and then one row at a time. Decoding checks the header fields and the
 * total size before it allocates a picture, and the caller's bitmap is replaced only on success.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <climits>

#include "platform/PictureFile.h"

TBitmap CreateBitmap(int width, int height) {
  TBitmap bitmap;
  bitmap.Width = std::max(width, 0);
  // Negative sizes become 0 here, so the product below cannot turn into a huge count. It is taken
  // in size_t because 50000 by 50000 would overflow an int.
  bitmap.Height = std::max(height, 0);
  bitmap.Pixels.assign(static_cast<size_t>(bitmap.Width) * static_cast<size_t>(bitmap.Height),
                       kWhite);
  return bitmap;
}

void CopyCanvasToBitmap(const TRasterCanvas& canvas, TBitmap& bitmap) {
  // Only the overlap is copied. Each side steps by its own width, and bitmap pixels outside the
  // overlap keep their values.
  const int width = std::min(bitmap.Width, canvas.Width());
  const int height = std::min(bitmap.Height, canvas.Height());
  for (int y = 0; y < height; ++y) {
    const TColor* from = canvas.Pixels().data() + static_cast<size_t>(y) * canvas.Width();
    std::copy(from, from + width, bitmap.Pixels.begin() + static_cast<ptrdiff_t>(y) * bitmap.Width);
  }
}

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The caller must know that at + 3 is inside bytes. Widening before the shift keeps a high byte of
// 128 or more out of an int's sign bit.
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t GetU16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

void EncodeBmp(const TColor* pixels, int width, int height, TByteSink& sink) {
  const uint32_t rowBytes = static_cast<uint32_t>(std::max(width, 0)) * 4;
  const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(std::max(height, 0));
  std::vector<uint8_t> out;
  // One buffer serves the headers and then each row, so it is reserved for the larger: a 10-pixel
  // row needs 40 bytes, the headers 54.
  out.reserve(std::max<size_t>(kPixelOffset, rowBytes));
  out.push_back('B');
  out.push_back('M');
  PutU32(out, kPixelOffset + pixelBytes);
  PutU16(out, 0);
  PutU16(out, 0);
  PutU32(out, kPixelOffset);
  PutU32(out, kInfoHeaderSize);
  PutU32(out, static_cast<uint32_t>(width));
  PutU32(out, static_cast<uint32_t>(height));  // positive: rows stored bottom-up
  PutU16(out, 1);                              // planes
  PutU16(out, 32);                             // bits per pixel
  PutU32(out, 0);                              // no compression
  PutU32(out, pixelBytes);
  PutU32(out, 0);  // horizontal resolution
  PutU32(out, 0);  // vertical resolution
  PutU32(out, 0);  // colours in the table
  PutU32(out, 0);  // important colours
  sink.Write(out.data(), out.size());
  for (int y = height - 1; y >= 0; --y) {
    const TColor* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    // Cuts or extends the buffer to one row, which is possible only because the headers have
    // already gone to the sink.
    out.resize(rowBytes);
    uint8_t* to = out.data();
    for (int x = 0; x < width; ++x, to += 4) {
      const TColor c = row[x];
      // Lowest byte first: 0x00112233 is written as 33 22 11 00.
      to[0] = static_cast<uint8_t>(c);
      to[1] = static_cast<uint8_t>(c >> 8);
      to[2] = static_cast<uint8_t>(c >> 16);
      to[3] = 0;
    }
    sink.Write(out.data(), out.size());
  }
}

void EncodeBmp(const TBitmap& bitmap, TByteSink& sink) {
  EncodeBmp(bitmap.Pixels.data(), bitmap.Width, bitmap.Height, sink);
}

void EncodeBmp(const TRasterCanvas& canvas, TByteSink& sink) {
  EncodeBmp(canvas.Pixels().data(), canvas.Width(), canvas.Height(), sink);
}

std::vector<uint8_t> EncodeBmp(const TBitmap& bitmap) {
  TMemorySink sink;
  sink.Bytes.reserve(kPixelOffset + bitmap.Pixels.size() * 4);
  EncodeBmp(bitmap, sink);
  return std::move(sink.Bytes);
}

bool DecodeBmp(const std::vector<uint8_t>& bytes, TBitmap& bitmap) {
  // With at least 54 bytes present, the fixed header reads below, the last ending at byte 33, stay
  // in range.
  if (bytes.size() < kPixelOffset || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const uint32_t offset = GetU32(bytes, 10);
  const uint32_t headerSize = GetU32(bytes, 14);
  if (headerSize < kInfoHeaderSize || kFileHeaderSize + uint64_t{headerSize} > bytes.size()) {
    return false;
  }
  const int32_t width = static_cast<int32_t>(GetU32(bytes, 18));
  const int32_t height = static_cast<int32_t>(GetU32(bytes, 22));
  const uint16_t planes = GetU16(bytes, 26);
  const uint16_t bits = GetU16(bytes, 28);
  const uint32_t compression = GetU32(bytes, 30);
  if (planes != 1 || (bits != 32 && bits != 24) || compression != 0) return false;
  // A negative height means rows stored top-down. INT32_MIN is refused because its negation does
  // not fit the int that CreateBitmap takes.
  if (width < 0 || height == INT32_MIN) return false;
  const bool bottomUp = height > 0;
  const int64_t rows = bottomUp ? height : -int64_t{height};
  // Rows are padded to a multiple of 4: at 24 bits, 3 pixels take 9 bytes and are stored in 12.
  const uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(width)} * (bits / 8) + 3) / 4 * 4;
  // Pixels may start later than the end of the headers but not inside them, and the last row's
  // padding must be present too.
  if (offset < kFileHeaderSize + headerSize || offset + rowBytes * rows > bytes.size()) {
    return false;
  }
  TBitmap decoded = CreateBitmap(width, static_cast<int>(rows));
  for (int64_t r = 0; r < rows; ++r) {
    // With 3 bottom-up rows, stored row 0 becomes picture row 2.
    const int64_t y = bottomUp ? rows - 1 - r : r;
    const uint8_t* from = bytes.data() + offset + r * rowBytes;
    for (int32_t x = 0; x < width; ++x, from += bits / 8) {
      // The fourth byte of a 32-bit pixel is ignored, leaving the top byte of the colour 0.
      decoded.Pixels[static_cast<size_t>(y) * width + x] = static_cast<TColor>(from[0]) |
                                                           static_cast<TColor>(from[1]) << 8 |
                                                           static_cast<TColor>(from[2]) << 16;
    }
  }
  bitmap = std::move(decoded);
  return true;
}

void SaveBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  SavePictureFile(
      path, [&bytes](TByteSink& sink) { sink.Write(bytes.data(), bytes.size()); },
      TPictureBytes::FromMemory);
}
