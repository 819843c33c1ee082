/*
 * Reads a binary PLY body whose records have fixed strides, in blocks on the thread pool.
 * TakeLayout works out from the header and the first face where each record must lie, or declines
 * before the store is touched. Vertex blocks then write to their own places in Vertices, and after
 * them face blocks write edge keys into rooms that are handed over to finish the load. A block
 * reports trouble only by clearing one shared flag; the load is then started afresh and false is
 * returned, so no fault is raised or worded here.
 */
#include "import/PlyQuickRoad.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "geometry/ModelStore.h"
#include "geometry/RecentEdgeKeys.h"
#include "import/ModelLoad.h"
#include "platform/PathCounters.h"
#include "platform/ThreadPool.h"

namespace {

constexpr int64_t kVerticesPerBlock = 1 << 16;
constexpr int64_t kFacesPerBlock = 1 << 15;

// Records are packed, so a scalar may lie at any address and is copied out rather than read
// through a cast pointer. The swap is done on an unsigned integer, so bytes in the wrong order are
// never held as a float. The bytes 01 02 load as 0x0201 on a little-endian machine and become
// 0x0102, that is 258, when the file is big-endian.
template <typename T>
T LoadScalar(const char* at, bool bigEndian) {
  if constexpr (sizeof(T) == 1) {
    return static_cast<T>(*at);
  } else {
    using TBits = std::conditional_t<sizeof(T) == 2, uint16_t,
                                     std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;
    TBits bits;
    std::memcpy(&bits, at, sizeof bits);
    if (bigEndian) {
      if constexpr (sizeof(T) == 2) bits = __builtin_bswap16(bits);
      if constexpr (sizeof(T) == 4) bits = __builtin_bswap32(bits);
      if constexpr (sizeof(T) == 8) bits = __builtin_bswap64(bits);
    }
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
}

// A double holds each of these types exactly, 32-bit integers included, so counts can be compared
// with == afterwards.
double LoadAny(TPlyScalar type, const char* at, bool bigEndian) {
  switch (type) {
    case TPlyScalar::kInt8:
      return LoadScalar<int8_t>(at, bigEndian);
    case TPlyScalar::kUint8:
      return LoadScalar<uint8_t>(at, bigEndian);
    case TPlyScalar::kInt16:
      return LoadScalar<int16_t>(at, bigEndian);
    case TPlyScalar::kUint16:
      return LoadScalar<uint16_t>(at, bigEndian);
    case TPlyScalar::kInt32:
      return LoadScalar<int32_t>(at, bigEndian);
    case TPlyScalar::kUint32:
      return LoadScalar<uint32_t>(at, bigEndian);
    case TPlyScalar::kFloat32:
      return LoadScalar<float>(at, bigEndian);
    case TPlyScalar::kFloat64:
      return LoadScalar<double>(at, bigEndian);
  }
  return 0;
}

// The layout the road takes, read from the header and the first face.
struct TLayout {
  const char* vertices = nullptr;
  int64_t vertexStride = 0;
  int64_t vertexCount = 0;
  int64_t axisAt[3] = {0, 0, 0};
  TPlyScalar axisType[3] = {TPlyScalar::kFloat32, TPlyScalar::kFloat32, TPlyScalar::kFloat32};
  const char* faces = nullptr;
  int64_t faceStride = 0;
  int64_t faceCount = 0;
  TPlyScalar countType = TPlyScalar::kUint8;
  TPlyScalar indexType = TPlyScalar::kInt32;
  int64_t corners = 0;  // every face's count
  bool bigEndian = false;
};

// Tells whether the body fits the fixed strides and fills layout; false means another layout or
// too few bytes. The checks also keep the block functions within the bytes, as those test no
// bounds themselves.
bool TakeLayout(const char* data, size_t size, const TPlyHeader& header, TLayout& layout) {
  if (header.Format == TPlyFormat::kAscii || header.Elements.empty()) return false;
  const size_t elements = header.Elements.size();
  const TPlyElement& vertex = header.Elements[0];
  if (vertex.Role != TPlyRole::kVertices || elements > 2) return false;
  layout.bigEndian = header.Format == TPlyFormat::kBinaryBigEndian;
  int64_t at = 0;
  for (size_t p = 0; p < vertex.Properties.size(); ++p) {
    const TPlyProperty& property = vertex.Properties[p];
    // A list would make the vertices differ in length, and vertex v could no longer be found at v
    // * vertexStride.
    if (property.IsList) return false;
    for (int axis = 0; axis < 3; ++axis) {
      if (vertex.Used[axis] == static_cast<int>(p)) {
        layout.axisAt[axis] = at;
        layout.axisType[axis] = property.Type;
      }
    }
    // at is the offset of the next property: float x, y, z and three uchar colours give the axes
    // 0, 4 and 8 and a stride of 15.
    at += PlyScalarBytes(property.Type);
  }
  layout.vertices = data + header.BodyAt;
  layout.vertexStride = at;
  layout.vertexCount = static_cast<int64_t>(vertex.Count);
  const uint64_t body = size - header.BodyAt;
  const long double vertexBytes = static_cast<long double>(at) * layout.vertexCount;
  // Checked again although the header weighed its counts, because that check lets one byte too
  // many pass. It also comes before vertexBytes is used as an offset.
  if (vertexBytes > body) return false;
  if (elements == 1) return true;
  const TPlyElement& face = header.Elements[1];
  // A further property beside the list is declined, since faceStride is made of one count and its
  // items alone.
  if (face.Role != TPlyRole::kFaces || face.Properties.size() != 1) return false;
  const TPlyProperty& list = face.Properties[0];
  layout.faces = layout.vertices + static_cast<int64_t>(vertexBytes);
  layout.faceCount = static_cast<int64_t>(face.Count);
  layout.countType = list.Count;
  layout.indexType = list.Type;
  // Without faces there may be no byte left to read a first count from.
  if (layout.faceCount == 0) return true;
  const int countBytes = PlyScalarBytes(list.Count);
  if (body - static_cast<uint64_t>(vertexBytes) < static_cast<uint64_t>(countBytes)) return false;
  const double corners = LoadAny(list.Count, layout.faces, layout.bigEndian);
  // The upper limit is the size of the corner array in WriteFaceBlock. An empty first face is
  // declined too.
  if (corners < 1 || corners > 255) return false;
  layout.corners = static_cast<int64_t>(corners);
  // The first face speaks for all: a uchar count of 4 with int items gives 1 + 4 * 4 = 17 bytes.
  // WriteFaceBlock and WriteTriangleBlock check that each later face has the same count.
  layout.faceStride = countBytes + layout.corners * PlyScalarBytes(list.Type);
  return static_cast<long double>(layout.faceStride) * layout.faceCount <=
         body - static_cast<uint64_t>(vertexBytes);
}

// Converts a block of vertices into Vertices; false at a coordinate the store cannot hold.
bool StoreVertexBlock(const TLayout& layout, int64_t first, int64_t last, float* out) {
  // Only when all three axes are little-endian floats can the bytes be copied as they are.
  const bool floats = layout.axisType[0] == TPlyScalar::kFloat32 &&
                      layout.axisType[1] == TPlyScalar::kFloat32 &&
                      layout.axisType[2] == TPlyScalar::kFloat32 && !layout.bigEndian;
  uint32_t infinite = 0;
  for (int64_t v = first; v < last; ++v) {
    const char* const vertex = layout.vertices + v * layout.vertexStride;
    for (int axis = 0; axis < 3; ++axis) {
      float coordinate;
      if (floats) {
        std::memcpy(&coordinate, vertex + layout.axisAt[axis], sizeof coordinate);
      } else {
        coordinate = static_cast<float>(
            LoadAny(layout.axisType[axis], vertex + layout.axisAt[axis], layout.bigEndian));
      }
      uint32_t bits;
      std::memcpy(&bits, &coordinate, sizeof bits);
      // All exponent bits set means infinity or NaN. The result is gathered over the block rather
      // than tested at each coordinate, so a bad block is still written to its end and the caller
      // must discard it.
      infinite |= static_cast<uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
      out[3 * v + axis] = coordinate;
    }
  }
  return infinite == 0;
}

// Writes a block of faces' keys at out (moved past them); false at a face of another count
// or a vertex number out of range.
template <typename TIndex>
bool WriteFaceBlock(const TLayout& layout, int64_t first, int64_t last, TEdgeKey*& out,
                    TWideRecentEdgeKeys& recent) {
  const int countBytes = PlyScalarBytes(layout.countType);
  const int64_t k = layout.corners;
  const auto stored = static_cast<uint64_t>(layout.vertexCount);
  int32_t v[255];
  bool fine = true;
  for (int64_t f = first; f < last; ++f) {
    const char* const face = layout.faces + f * layout.faceStride;
    // With another count the faces after this one would not lie where the stride puts them.
    fine &= LoadAny(layout.countType, face, layout.bigEndian) == static_cast<double>(k);
    const char* const items = face + countBytes;
    for (int64_t j = 0; j < k; ++j) {
      const auto number = static_cast<int64_t>(
          LoadScalar<TIndex>(items + j * static_cast<int64_t>(sizeof(TIndex)), layout.bigEndian));
      // One comparison covers both ends: -1 becomes 2^64 - 1 as unsigned and is not below the
      // vertex count.
      fine &= static_cast<uint64_t>(number) < stored;
      v[j] = static_cast<int32_t>(number);
    }
    // Tested before any key of this face is made, so that no number out of range gets into a key.
    if (!fine) return false;
    // The corners are joined in turn and the last to the first: four corners offer 0-1, 1-2, 2-3
    // and 0-3. That is k offers a face, which the size of the rooms is reckoned by.
    for (int64_t j = 1; j < k; ++j) recent.Offer(MakeEdgeKey(v[j - 1], v[j]), out);
    recent.Offer(MakeEdgeKey(v[0], v[k - 1]), out);
  }
  return true;
}

// The layout of nearly every triangle mesh: a one-byte count 3 and three 32-bit vertex
// numbers, little-endian (13 bytes a face); the same checks as WriteFaceBlock.
template <typename TIndex>
bool WriteTriangleBlock(const TLayout& layout, int64_t first, int64_t last, TEdgeKey*& out,
                        TWideRecentEdgeKeys& recent) {
  const auto stored = static_cast<uint64_t>(layout.vertexCount);
  const char* face = layout.faces + first * 13;
  bool fine = true;
  for (int64_t f = first; f < last; ++f, face += 13) {
    TIndex v[3];
    // The numbers begin one byte into the face and so are mostly unaligned, which rules out
    // reading them through a TIndex pointer.
    std::memcpy(v, face + 1, sizeof v);
    // Joined with & rather than &&, so all four tests run without a branch between them. The step
    // through int64_t keeps an int32_t's sign, which makes a negative number huge, and leaves a
    // large uint32_t as it is.
    fine &= (face[0] == 3) & (static_cast<uint64_t>(static_cast<int64_t>(v[0])) < stored) &
            (static_cast<uint64_t>(static_cast<int64_t>(v[1])) < stored) &
            (static_cast<uint64_t>(static_cast<int64_t>(v[2])) < stored);
    if (!fine) return false;
    const auto a = static_cast<int32_t>(v[0]), b = static_cast<int32_t>(v[1]),
               c = static_cast<int32_t>(v[2]);
    recent.Offer(MakeEdgeKey(a, b), out);
    recent.Offer(MakeEdgeKey(b, c), out);
    // Written first corner before last, the order WriteFaceBlock uses for its closing key.
    recent.Offer(MakeEdgeKey(a, c), out);
  }
  return true;
}

bool WriteFaceBlockOfType(const TLayout& layout, int64_t first, int64_t last, TEdgeKey*& out,
                          TWideRecentEdgeKeys& recent) {
  // Big-endian files must not get here, as the triangle function copies the numbers without
  // swapping them.
  if (layout.countType == TPlyScalar::kUint8 && layout.corners == 3 && !layout.bigEndian) {
    if (layout.indexType == TPlyScalar::kInt32) {
      return WriteTriangleBlock<int32_t>(layout, first, last, out, recent);
    }
    if (layout.indexType == TPlyScalar::kUint32) {
      return WriteTriangleBlock<uint32_t>(layout, first, last, out, recent);
    }
  }
  switch (layout.indexType) {
    case TPlyScalar::kInt8:
      return WriteFaceBlock<int8_t>(layout, first, last, out, recent);
    case TPlyScalar::kUint8:
      return WriteFaceBlock<uint8_t>(layout, first, last, out, recent);
    case TPlyScalar::kInt16:
      return WriteFaceBlock<int16_t>(layout, first, last, out, recent);
    case TPlyScalar::kUint16:
      return WriteFaceBlock<uint16_t>(layout, first, last, out, recent);
    case TPlyScalar::kInt32:
      return WriteFaceBlock<int32_t>(layout, first, last, out, recent);
    case TPlyScalar::kUint32:
      return WriteFaceBlock<uint32_t>(layout, first, last, out, recent);
    default:
      return false;  // the header refuses other index types
  }
}

// Rounds up, so 65536 vertices make one block of kVerticesPerBlock and 65537 make two. A count of
// 0 still gives one block.
int Blocks(int64_t count, int64_t perBlock) {
  return static_cast<int>(std::max<int64_t>(1, (count + perBlock - 1) / perBlock));
}

}  // namespace

bool ReadPlyBodyQuick(const char* data, size_t size, const TPlyHeader& header) {
  TLayout layout;
  if (!TakeLayout(data, size, header, layout)) return false;
  const int64_t vertexCount = layout.vertexCount;
  if (vertexCount > 0) {
    if (Vertices.Size() < 3) MakeRoomForVertex();
    // Room for all coordinates is made before the blocks start, because they write through a bare
    // pointer taken below and the buffer must not move under them.
    if (Vertices.Size() < 3 * vertexCount) Vertices.Resize(3 * vertexCount);
  }
  std::atomic<bool> fine{true};
  float* const out = Vertices.Data();
  const int vertexBlocks = Blocks(vertexCount, kVerticesPerBlock);
  ParallelFor(vertexBlocks, [&](int block) {
    CountPath(TPath::PlyFacesInParts);
    const auto [first, last] = PartRange(vertexCount, vertexBlocks, block);
    // Several blocks may clear the flag at once, hence the atomic; it only ever goes from true to
    // false, so the order of the writes does not matter.
    if (!StoreVertexBlock(layout, first, last, out)) fine.store(false, std::memory_order_relaxed);
  });
  VertexCount = static_cast<int32_t>(vertexCount);
  TModelKeyBlocks keys;
  const int64_t faceCount = layout.faceCount;
  // After a bad coordinate the faces are not read, as the result would be thrown away.
  if (fine.load() && faceCount > 0) {
    const int faceBlocks = Blocks(faceCount, kFacesPerBlock);
    // Sized for the case that no block leaves a key out: each face offers as many keys as it has
    // corners.
    TThreadKeyRooms rooms(faceBlocks, faceCount * layout.corners);
    ParallelFor(faceBlocks, [&](int block) {
      const auto [first, last] = PartRange(faceCount, faceBlocks, block);
      TEdgeKey* end = rooms.Start(block);
      if (!WriteFaceBlockOfType(layout, first, last, end, rooms.Recent(block))) {
        fine.store(false, std::memory_order_relaxed);
      }
      // Done for a failed block too, with the keys it wrote before the fault; the flag sees to it
      // that they are not used.
      rooms.End(block, end);
    });
    rooms.HandOver(keys);
  }
  if (!fine.load()) {
    // Undoes the counts set so far, so the next reader finds a load that has just begun. The
    // file's bytes are not yet released at this point, because that reader needs them.
    StartModelLoad();
    return false;
  }
  // From here on data must not be read: the layout's pointers lead into these bytes.
  ReleaseFileBytes();  // every byte the store needs is read
  FinishModelLoad(&keys);
  return true;
}
