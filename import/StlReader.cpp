#include "import/StlReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "import/ModelLoad.h"
#include "import/NumberToken.h"
#include "import/StlText.h"
#include "import/VertexWelding.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"
#include "platform/ThreadPool.h"

namespace {

constexpr size_t kHeaderBytes = 80;
constexpr size_t kCountBytes = 4;
constexpr size_t kTriangleBytes = 50;
constexpr size_t kCornersAt = 12;  // the normal's three floats come first

// The triangle count of a binary file, from bytes 80 to 83 (little-endian).
uint32_t BinaryCount(const char* data) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data + kHeaderBytes);
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

bool IsBinary(const char* data, size_t size) {
  return size >= kHeaderBytes + kCountBytes &&
         size - kHeaderBytes - kCountBytes == uint64_t{BinaryCount(data)} * kTriangleBytes;
}

// Whether the first word, after any blanks, is "solid" in any letter case.
bool BeginsWithSolid(const char* data, size_t size) {
  const char* p = data;
  const char* const end = data + size;
  while (p < end && static_cast<unsigned char>(*p) <= 32) ++p;
  return IsKeyword(TakeToken(p, end), "solid");
}

float LittleEndianFloat(const char* at) {
  static_assert(std::endian::native == std::endian::little);
  float value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The plain road of a binary file: triangle after triangle, each coordinate checked.
void ReadBinaryPlain(const char* data, int64_t count, std::string_view path) {
  TPlainWelder welder;
  for (int64_t t = 0; t < count; ++t) {
    const size_t at = kHeaderBytes + kCountBytes + static_cast<size_t>(t) * kTriangleBytes;
    float corners[9];
    for (int i = 0; i < 9; ++i) {
      const size_t offset = at + kCornersAt + 4 * static_cast<size_t>(i);
      corners[i] = LittleEndianFloat(data + offset);
      if (!std::isfinite(corners[i])) {
        RaiseFaultAtByte(
            path, offset,
            "a coordinate of triangle " + std::to_string(t + 1) + " is not a finite number");
      }
    }
    welder.AddTriangle(corners);
  }
}

void ReadBinary(const char* data, size_t size, std::string_view path) {
  const int64_t count = BinaryCount(data);
  // A load that keeps faces takes the plain road, which adds them in file order.
  if (static_cast<int64_t>(size) >= QuickMeshBytes && !KeepFaces) {
    TModelKeyBlocks blocks;
    const TTriangleCorners triangles{data + kHeaderBytes + kCountBytes + kCornersAt,
                                     static_cast<int64_t>(kTriangleBytes), count};
    if (WeldTrianglesQuick(triangles, blocks)) {
      FinishModelLoad(&blocks);
      return;
    }
    StartModelLoad();
  }
  ReadBinaryPlain(data, count, path);
  FinishModelLoad();
}

// A file that is neither: too short for a binary header, or a count its size does not match.
[[noreturn]] void RaiseNotStl(size_t size, const char* data, std::string_view path) {
  if (size < kHeaderBytes + kCountBytes) {
    RaiseFaultAtByte(path, size,
                     "the file ends inside the 84-byte header of a binary STL file, and an "
                     "ASCII STL file begins with 'solid'");
  }
  const uint64_t count = BinaryCount(data);
  RaiseFaultAtByte(path, kHeaderBytes,
                   "the header announces " + std::to_string(count) + " triangles, which take " +
                       std::to_string(kHeaderBytes + kCountBytes + count * kTriangleBytes) +
                       " bytes, but the file has " + std::to_string(size) +
                       " (an ASCII STL file begins with 'solid')");
}

}  // namespace

void ReadStlBytes(const char* data, size_t size, std::string_view path) {
  StartModelLoad();
  if (IsBinary(data, size)) {
    ReadBinary(data, size, path);
  } else if (BeginsWithSolid(data, size)) {
    ReadStlText(data, size, path);
  } else {
    RaiseNotStl(size, data, path);
  }
}

void ReadStlFile(const std::string& path) {
  ReadModelFileBytes(path,
                     [&path](const char* data, size_t size) { ReadStlBytes(data, size, path); });
}
