#include "import/VertexWelding.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "geometry/ModelStore.h"
#include "geometry/RecentEdgeKeys.h"
#include "import/ModelLoad.h"
#include "platform/PathCounters.h"
#include "platform/ThreadPool.h"

namespace {

// A corner's coordinates as bits, -0 as +0: equal bits, one vertex.
struct TCornerBits {
  uint32_t x, y, z;
  bool operator==(const TCornerBits&) const = default;
};

uint32_t WithoutNegativeZero(uint32_t bits) {
  return bits == 0x80000000u ? 0 : bits;
}

TCornerBits BitsOf(const char* corner) {
  uint32_t bits[3];
  std::memcpy(bits, corner, sizeof bits);
  return {WithoutNegativeZero(bits[0]), WithoutNegativeZero(bits[1]), WithoutNegativeZero(bits[2])};
}

uint64_t HashOf(const TCornerBits& c) {
  uint64_t h = (c.x | (uint64_t{c.y} << 32)) * 0x9E3779B97F4A7C15u;
  h ^= (c.z + 0x632BE59BD9B4E019u) * 0xC2B2AE3D27D4EB4Fu;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9u;
  return h ^ (h >> 32);
}

struct TCornerHash {
  size_t operator()(const TCornerBits& c) const { return HashOf(c); }
};

}  // namespace

struct TPlainWelder::TMap {
  std::unordered_map<TCornerBits, int32_t, TCornerHash> numbers;
};

TPlainWelder::TPlainWelder() : map_(std::make_unique<TMap>()) {}
TPlainWelder::~TPlainWelder() = default;

void TPlainWelder::AddTriangle(const float* corners) {
  int32_t v[3];
  for (int j = 0; j < 3; ++j) {
    const float* corner = corners + 3 * j;
    const TCornerBits bits = BitsOf(reinterpret_cast<const char*>(corner));
    const auto [at, added] = map_->numbers.try_emplace(bits, VertexCount);
    if (added) AddVertex(corner[0], corner[1], corner[2]);
    v[j] = at->second;
  }
  AddEdgeLoop(v, 3);
}

namespace {

// The corners are parted by the top bits of their hash, so each part holds every corner of
// the coordinates it holds.
constexpr int kPartBits = 8;
constexpr int kParts = 1 << kPartBits;
constexpr int64_t kTrianglesPerBlock = 1 << 15;
constexpr uint32_t kNoCorner = UINT32_MAX;
constexpr int64_t kReadAhead = 16;

uint32_t IsNotFinite(uint32_t bits) {
  return (bits & 0x7F800000u) == 0x7F800000u;
}

int PartOf(uint64_t hash) {
  return static_cast<int>(hash >> (64 - kPartBits));
}

// One part's open-addressed table: the coordinates and the first corner that has them.
struct TWeldSlot {
  TCornerBits bits;
  uint32_t corner;
};

class TQuickWeld {
 public:
  explicit TQuickWeld(const TTriangleCorners& triangles)
      : triangles_(triangles),
        corners_(3 * triangles.Count),
        blocks_(static_cast<int>(std::max<int64_t>(
            1, (triangles.Count + kTrianglesPerBlock - 1) / kTrianglesPerBlock))) {}

  // False, with nothing stored, when a coordinate is not a finite number.
  bool Run(TModelKeyBlocks& keys) {
    if (!CountParts()) return false;
    PlaceCorners();
    WeldParts();
    NumberFirstCorners();
    StoreVertices();
    WriteKeys(keys);
    return true;
  }

 private:
  const char* CornerAt(int64_t corner) const {
    return triangles_.First + (corner / 3) * triangles_.Stride + 12 * (corner % 3);
  }
  std::pair<int64_t, int64_t> BlockCorners(int block) const {
    const int64_t first = int64_t{block} * kTrianglesPerBlock;
    const int64_t last = std::min(first + kTrianglesPerBlock, triangles_.Count);
    return {3 * first, 3 * last};
  }

  // Count: how many corners of each block fall in each part; false when a coordinate is
  // not a finite number.
  bool CountParts() {
    counts_.assign(static_cast<size_t>(blocks_) * kParts, 0);
    std::atomic<bool> finite{true};
    ParallelFor(blocks_, [this, &finite](int block) {
      int64_t* counts = &counts_[static_cast<size_t>(block) * kParts];
      const auto [first, last] = BlockCorners(block);
      uint32_t infinite = 0;
      for (int64_t c = first; c < last; ++c) {
        const TCornerBits bits = BitsOf(CornerAt(c));
        infinite |= IsNotFinite(bits.x) | IsNotFinite(bits.y) | IsNotFinite(bits.z);
        ++counts[PartOf(HashOf(bits))];
      }
      if (infinite != 0) finite.store(false, std::memory_order_relaxed);
    });
    if (!finite.load()) return false;
    // Where each block's corners of each part go: parts one after another, in each the
    // blocks in file order.
    partStart_.assign(kParts + 1, 0);
    int64_t at = 0;
    for (int part = 0; part < kParts; ++part) {
      partStart_[part] = at;
      for (int block = 0; block < blocks_; ++block) {
        int64_t& count = counts_[static_cast<size_t>(block) * kParts + part];
        const int64_t n = count;
        count = at;
        at += n;
      }
    }
    partStart_[kParts] = at;
    return true;
  }

  // Place: each corner's number at its part's place, in file order within the part.
  void PlaceCorners() {
    placed_.reset(new uint32_t[static_cast<size_t>(corners_)]);
    ParallelFor(blocks_, [this](int block) {
      std::array<int64_t, kParts> next;
      std::copy_n(&counts_[static_cast<size_t>(block) * kParts], kParts, next.begin());
      const auto [first, last] = BlockCorners(block);
      for (int64_t c = first; c < last; ++c) {
        placed_[next[PartOf(HashOf(BitsOf(CornerAt(c))))]++] = static_cast<uint32_t>(c);
      }
    });
  }

  // Weld: in each part, each corner replaced by the first corner of its coordinates, which
  // is marked as first.
  void WeldParts() {
    firsts_.assign(static_cast<size_t>((corners_ + 63) / 64), 0);
    ParallelFor(kParts, [this](int part) {
      const int64_t begin = partStart_[part], end = partStart_[part + 1];
      if (begin == end) return;
      const uint64_t slots = std::bit_ceil(static_cast<uint64_t>(2 * (end - begin)));
      std::vector<TWeldSlot> table(slots, TWeldSlot{{0, 0, 0}, kNoCorner});
      for (int64_t i = begin; i < end; ++i) {
        // A part's corners lie all over the file: their reads are asked for well ahead, so
        // that many are under way at once instead of one miss after another.
        if (i + kReadAhead < end) __builtin_prefetch(CornerAt(placed_[i + kReadAhead]));
        const uint32_t corner = placed_[i];
        const TCornerBits bits = BitsOf(CornerAt(corner));
        for (uint64_t s = HashOf(bits) & (slots - 1);; s = (s + 1) & (slots - 1)) {
          TWeldSlot& slot = table[s];
          if (slot.corner == kNoCorner) {
            slot = {bits, corner};
            std::atomic_ref<uint64_t>(firsts_[corner / 64])
                .fetch_or(uint64_t{1} << (corner % 64), std::memory_order_relaxed);
            break;
          }
          if (slot.bits == bits) {
            placed_[i] = slot.corner;
            break;
          }
        }
      }
    });
  }

  // Number: a first corner's vertex number is the count of first corners before it.
  void NumberFirstCorners() {
    const int64_t words = static_cast<int64_t>(firsts_.size());
    ranks_.assign(static_cast<size_t>(words), 0);
    const int pieces = static_cast<int>(std::min<int64_t>(words, 256));
    std::vector<int64_t> pieceCounts(static_cast<size_t>(pieces) + 1, 0);
    ParallelFor(pieces, [&](int piece) {
      const auto [from, to] = PartRange(words, pieces, piece);
      int64_t count = 0;
      for (int64_t w = from; w < to; ++w) count += std::popcount(firsts_[w]);
      pieceCounts[static_cast<size_t>(piece) + 1] = count;
    });
    for (int piece = 0; piece < pieces; ++piece) pieceCounts[piece + 1] += pieceCounts[piece];
    ParallelFor(pieces, [&](int piece) {
      const auto [from, to] = PartRange(words, pieces, piece);
      int64_t count = pieceCounts[piece];
      for (int64_t w = from; w < to; ++w) {
        ranks_[w] = static_cast<uint32_t>(count);
        count += std::popcount(firsts_[w]);
      }
    });
    vertexCount_ = pieceCounts[pieces];
  }

  int32_t VertexOf(uint32_t firstCorner) const {
    const uint64_t below = firsts_[firstCorner / 64] & ((uint64_t{1} << (firstCorner % 64)) - 1);
    return static_cast<int32_t>(ranks_[firstCorner / 64] + std::popcount(below));
  }

  // The vertices: each first corner's coordinates, as stored in the file.
  void StoreVertices() {
    if (vertexCount_ > INT32_MAX) throw std::bad_alloc();
    if (vertexCount_ == 0) return;
    if (Vertices.Size() < 3) MakeRoomForVertex();
    if (Vertices.Size() < 3 * vertexCount_) Vertices.Resize(3 * vertexCount_);
    float* const out = Vertices.Data();
    const int64_t words = static_cast<int64_t>(firsts_.size());
    const int pieces = static_cast<int>(std::min<int64_t>(words, 256));
    ParallelFor(pieces, [&](int piece) {
      const auto [from, to] = PartRange(words, pieces, piece);
      for (int64_t w = from; w < to; ++w) {
        int64_t vertex = ranks_[w];
        for (uint64_t bits = firsts_[w]; bits != 0; bits &= bits - 1) {
          const int64_t corner = 64 * w + std::countr_zero(bits);
          std::memcpy(out + 3 * vertex++, CornerAt(corner), 12);
        }
      }
    });
    VertexCount = static_cast<int32_t>(vertexCount_);
  }

  // Keys: by blocks of triangles in file order, each corner's vertex read from its part's
  // place, as the block's corners were placed.
  void WriteKeys(TModelKeyBlocks& keys) {
    keys.Memory = TPageBuffer(static_cast<size_t>(corners_) * sizeof(TEdgeKey));
    keys.Spans.assign(static_cast<size_t>(blocks_), TKeySpan{nullptr, 0});
    auto* const base = reinterpret_cast<TEdgeKey*>(keys.Memory.Data());
    ParallelFor(blocks_, [&](int block) {
      CountPath(TPath::WeldInParts);
      std::array<int64_t, kParts> next;
      std::copy_n(&counts_[static_cast<size_t>(block) * kParts], kParts, next.begin());
      auto recent = std::make_unique<TRecentEdgeKeys>();
      const auto [first, last] = BlockCorners(block);
      TEdgeKey* const begin = base + first;
      TEdgeKey* out = begin;
      for (int64_t c = first; c < last; c += 3) {
        int32_t v[3];
        for (int j = 0; j < 3; ++j) {
          const uint32_t firstCorner = placed_[next[PartOf(HashOf(BitsOf(CornerAt(c + j))))]++];
          v[j] = VertexOf(firstCorner);
        }
        recent->Offer(MakeEdgeKey(v[0], v[1]), out);
        recent->Offer(MakeEdgeKey(v[1], v[2]), out);
        recent->Offer(MakeEdgeKey(v[0], v[2]), out);
      }
      keys.Spans[static_cast<size_t>(block)] = {begin, out - begin};
    });
    placed_.reset();
    std::vector<uint64_t>().swap(firsts_);
    std::vector<uint32_t>().swap(ranks_);
  }

  const TTriangleCorners triangles_;
  const int64_t corners_;
  const int blocks_;
  std::vector<int64_t> counts_;  // per block and part: the count, then the block's first place
  std::vector<int64_t> partStart_;
  std::unique_ptr<uint32_t[]> placed_;
  std::vector<uint64_t> firsts_;  // a bit a corner: the first of its coordinates
  std::vector<uint32_t> ranks_;   // first corners before each word of firsts_
  int64_t vertexCount_ = 0;
};

}  // namespace

bool WeldTrianglesQuick(const TTriangleCorners& triangles, TModelKeyBlocks& blocks) {
  // Corner numbers are 32-bit here.
  if (3 * triangles.Count >= int64_t{kNoCorner}) return false;
  return TQuickWeld(triangles).Run(blocks);
}
