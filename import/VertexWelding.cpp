#include "import/VertexWelding.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "geometry/FaceTable.h"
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
  AddFace(v, 3);
}

namespace {

// The corners are parted by the top bits of their hash, so each part holds every corner of
// the coordinates it holds.
constexpr int kPartBits = 8;
constexpr int kParts = 1 << kPartBits;
// Blocks of triangles, welded on their own first: a mesh names most of its vertices again
// within a few rows of triangles, so only a block's first corners of each coordinate go on to
// the parts (in a height field about one corner in five), read from all over the file.
constexpr int64_t kTrianglesPerBlock = 1 << 14;
constexpr int kBlockSlotBits = 17;  // twice the block's corners: a table in the core's cache
constexpr uint32_t kNoCorner = UINT32_MAX;
// A corner's entry of the block weld: the first corner of its coordinates in its block, or,
// with this bit, a block's first corner itself, then (once the parts are welded) the first
// corner of its coordinates in the file.
constexpr uint32_t kBlockFirst = 0x80000000u;
constexpr int64_t kReadAhead = 48;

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

// Puts a table's slots into one of slots slots (a power of two), each where a probe finds it.
void Rehash(std::vector<TWeldSlot>& table, uint64_t slots) {
  std::vector<TWeldSlot> grown(slots, TWeldSlot{{0, 0, 0}, kNoCorner});
  for (const TWeldSlot& slot : table) {
    if (slot.corner == kNoCorner) continue;
    uint64_t s = HashOf(slot.bits) & (slots - 1);
    while (grown[s].corner != kNoCorner) s = (s + 1) & (slots - 1);
    grown[s] = slot;
  }
  table.swap(grown);
}

// The block weld's table, kept by each thread: a slot is empty unless it bears the block's
// stamp, so a block starts without clearing it.
struct TBlockSlot {
  TCornerBits bits;
  uint16_t corner;  // within the block
  uint16_t stamp;
};
struct TBlockTable {
  std::vector<TBlockSlot> slots = std::vector<TBlockSlot>(size_t{1} << kBlockSlotBits);
  uint16_t stamp = 0;
  void Next() {
    if (++stamp == 0) {
      std::fill(slots.begin(), slots.end(), TBlockSlot{});
      stamp = 1;
    }
  }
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
    if (!WeldBlocks()) return false;
    PlaceBlockFirsts();
    WeldParts();
    NumberFirstCorners();
    StoreVertices();
    // The corners are read: the keys come from the entries.
    ReleaseFileBytes();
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

  // Block weld: each corner's entry, and how many of each block's first corners fall in each
  // part; false when a coordinate is not a finite number.
  bool WeldBlocks() {
    entry_.reset(new uint32_t[static_cast<size_t>(corners_)]);
    counts_.assign(static_cast<size_t>(blocks_) * kParts, 0);
    std::atomic<bool> finite{true};
    ParallelFor(blocks_, [this, &finite](int block) {
      thread_local TBlockTable table;
      table.Next();
      int64_t* counts = &counts_[static_cast<size_t>(block) * kParts];
      const auto [first, last] = BlockCorners(block);
      constexpr uint64_t mask = (uint64_t{1} << kBlockSlotBits) - 1;
      uint32_t infinite = 0;
      for (int64_t c = first; c < last; ++c) {
        const TCornerBits bits = BitsOf(CornerAt(c));
        infinite |= IsNotFinite(bits.x) | IsNotFinite(bits.y) | IsNotFinite(bits.z);
        const uint64_t hash = HashOf(bits);
        for (uint64_t s = hash & mask;; s = (s + 1) & mask) {
          TBlockSlot& slot = table.slots[s];
          if (slot.stamp != table.stamp) {
            slot = {bits, static_cast<uint16_t>(c - first), table.stamp};
            entry_[c] = kBlockFirst;
            ++counts[PartOf(hash)];
            break;
          }
          if (slot.bits == bits) {
            entry_[c] = static_cast<uint32_t>(first + slot.corner);
            break;
          }
        }
      }
      if (infinite != 0) finite.store(false, std::memory_order_relaxed);
    });
    if (!finite.load()) return false;
    // Where each block's first corners of each part go: parts one after another, in each
    // the blocks in file order.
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

  // Place: each block's first corner at its part's place, in file order within the part.
  void PlaceBlockFirsts() {
    placed_.reset(new uint32_t[static_cast<size_t>(partStart_[kParts])]);
    ParallelFor(blocks_, [this](int block) {
      std::array<int64_t, kParts> next;
      std::copy_n(&counts_[static_cast<size_t>(block) * kParts], kParts, next.begin());
      const auto [first, last] = BlockCorners(block);
      for (int64_t c = first; c < last; ++c) {
        if (entry_[c] != kBlockFirst) continue;
        placed_[next[PartOf(HashOf(BitsOf(CornerAt(c))))]++] = static_cast<uint32_t>(c);
      }
    });
  }

  // Weld the parts: each block's first corner gets, in its entry, the first corner of its
  // coordinates in the file, which is marked as first.
  void WeldParts() {
    firsts_.assign(static_cast<size_t>((corners_ + 63) / 64), 0);
    ParallelFor(kParts, [this](int part) {
      const int64_t begin = partStart_[part], end = partStart_[part + 1];
      if (begin == end) return;
      uint64_t slots = std::bit_ceil(static_cast<uint64_t>(std::max<int64_t>(64, end - begin)));
      uint64_t used = 0;
      thread_local std::vector<TWeldSlot> table;
      table.assign(slots, TWeldSlot{{0, 0, 0}, kNoCorner});
      // A part's corners lie all over the file and its table is larger than the core's
      // cache: each corner's read is asked for kReadAhead corners ahead, and its slot's
      // kHashAhead ahead (from its coordinates, read by then), so that many misses are under
      // way at once instead of one after another.
      constexpr int64_t kHashAhead = 16;
      struct TAhead {
        TCornerBits bits;
        uint64_t hash;
      };
      TAhead ahead[kHashAhead];
      const auto look = [&](int64_t at) {
        TAhead& next = ahead[at % kHashAhead];
        next.bits = BitsOf(CornerAt(placed_[at]));
        next.hash = HashOf(next.bits);
        __builtin_prefetch(&table[next.hash & (slots - 1)]);
      };
      for (int64_t i = begin; i < std::min(end, begin + kHashAhead); ++i) look(i);
      for (int64_t i = begin; i < end; ++i) {
        if (2 * used >= slots) {
          slots *= 2;
          Rehash(table, slots);
        }
        if (i + kReadAhead < end) __builtin_prefetch(CornerAt(placed_[i + kReadAhead]));
        const uint32_t corner = placed_[i];
        const TCornerBits bits = ahead[i % kHashAhead].bits;
        const uint64_t hash = ahead[i % kHashAhead].hash;
        if (i + kHashAhead < end) look(i + kHashAhead);
        for (uint64_t s = hash & (slots - 1);; s = (s + 1) & (slots - 1)) {
          TWeldSlot& slot = table[s];
          if (slot.corner == kNoCorner) {
            slot = {bits, corner};
            ++used;
            std::atomic_ref<uint64_t>(firsts_[corner / 64])
                .fetch_or(uint64_t{1} << (corner % 64), std::memory_order_relaxed);
            entry_[corner] = kBlockFirst | corner;
            break;
          }
          if (slot.bits == bits) {
            entry_[corner] = kBlockFirst | slot.corner;
            break;
          }
        }
      }
    });
    placed_.reset();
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

  // The first corner in the file of corner c's coordinates: through its block's first corner
  // unless it is one.
  uint32_t FirstCornerOf(int64_t c) const {
    const uint32_t entry = entry_[c];
    return (entry & kBlockFirst ? entry : entry_[entry]) & ~kBlockFirst;
  }

  // Keys: by blocks of triangles in file order, each in the room of its thread, less the
  // keys the block repeats.
  void WriteKeys(TModelKeyBlocks& keys) {
    TThreadKeyRooms rooms(blocks_, corners_);
    ParallelFor(blocks_, [&](int block) {
      CountPath(TPath::WeldInParts);
      const auto [first, last] = BlockCorners(block);
      TEdgeKey* out = rooms.Start(block);
      TWideRecentEdgeKeys* const recent = &rooms.Recent(block);
      for (int64_t c = first; c < last; c += 3) {
        const int32_t a = VertexOf(FirstCornerOf(c));
        const int32_t b = VertexOf(FirstCornerOf(c + 1));
        const int32_t d = VertexOf(FirstCornerOf(c + 2));
        recent->Offer(MakeEdgeKey(a, b), out);
        recent->Offer(MakeEdgeKey(b, d), out);
        recent->Offer(MakeEdgeKey(a, d), out);
      }
      rooms.End(block, out);
    });
    rooms.HandOver(keys);
    entry_.reset();
    std::vector<uint64_t>().swap(firsts_);
    std::vector<uint32_t>().swap(ranks_);
  }

  const TTriangleCorners triangles_;
  const int64_t corners_;
  const int blocks_;
  std::unique_ptr<uint32_t[]> entry_;  // a corner's entry of the block weld
  std::vector<int64_t> counts_;  // per block and part: the count, then the block's first place
  std::vector<int64_t> partStart_;
  std::unique_ptr<uint32_t[]> placed_;  // the blocks' first corners, part by part
  std::vector<uint64_t> firsts_;        // a bit a corner: the first of its coordinates
  std::vector<uint32_t> ranks_;         // first corners before each word of firsts_
  int64_t vertexCount_ = 0;
};

}  // namespace

bool WeldTrianglesQuick(const TTriangleCorners& triangles, TModelKeyBlocks& blocks) {
  // Corner numbers are 31-bit here (the top bit of an entry says what it holds).
  if (3 * triangles.Count >= int64_t{kBlockFirst}) return false;
  return TQuickWeld(triangles).Run(blocks);
}
