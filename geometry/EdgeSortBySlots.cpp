// The de-duplication in one pass for keys with locality when there are few buckets for the
// keys (a mesh): each bucket has a slot of kSlotEntries larger numbers, so no counting pass is
// needed to place them, and a bucket's numbers are sorted in a register. The keys of a bucket
// that is full (a vertex of high valence) go to a spill list, which is sorted and merged in its
// bucket. The slots are sorted in AVX2 lanes where UseAvx2() allows, else by the plain network.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "geometry/BucketEmit.h"
#include "geometry/EdgeSort.h"
#include "geometry/EdgeSortStrategies.h"
#include "platform/Environment.h"
#include "platform/PathCounters.h"

#if WIREFRAME_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace edge_sort {
namespace {

constexpr uint32_t kSlotEntries = 8;

// The sorted distinct keys of one bucket from its slot and its spilled keys (those of
// spill[0 .. spillCount - 1] in the bucket, which are in ascending order), appended to out.
// numbers has room for kSlotEntries + spillCount.
void EmitSpilledBucket(uint32_t bucket, const uint32_t* slot, const TEdgeKey* spill,
                       int64_t spillCount, uint32_t* numbers, TEdgeKey*& out) {
  std::copy(slot, slot + kSlotEntries, numbers);
  for (int64_t i = 0; i < spillCount; ++i) numbers[kSlotEntries + i] = LargerOf(spill[i]);
  uint32_t* const last = numbers + kSlotEntries + spillCount;
  std::sort(numbers, last);
  EmitSorted(bucket, numbers, last, out);
}

// For each set of kept lanes (bit i: lane i is kept), the lanes in order, packed low; the
// selector of a compaction of eight 32-bit lanes.
struct TCompactionTable {
  uint64_t Lanes[256];
  constexpr TCompactionTable() : Lanes{} {
    for (uint32_t mask = 0; mask < 256; ++mask) {
      uint64_t lanes = 0;
      int at = 0;
      for (uint32_t lane = 0; lane < 8; ++lane) {
        if ((mask >> lane) & 1) lanes |= static_cast<uint64_t>(lane) << (8 * at++);
      }
      Lanes[mask] = lanes;
    }
  }
};
constexpr TCompactionTable kCompaction;

#if WIREFRAME_AVX2_KERNELS
// One compare-exchange step of a bitonic network on eight lanes: every lane meets the lane
// its partner permutation brings and keeps the maximum where maxLanes has its bit.
template <int kMaxLanes>
__attribute__((target("avx2"))) inline __m256i ExchangeLanes(__m256i v, __m256i partner) {
  return _mm256_blend_epi32(_mm256_min_epu32(v, partner), _mm256_max_epu32(v, partner), kMaxLanes);
}

// Partners: the neighbouring lane (swapping 0-1, 2-3, ...), the lane two away (0-2, 1-3, ...)
// and the lane in the other half (0-4, 1-5, ...).
__attribute__((target("avx2"))) inline __m256i SortLanes(__m256i v) {
  v = ExchangeLanes<0x66>(v, _mm256_shuffle_epi32(v, 0xB1));
  v = ExchangeLanes<0x3C>(v, _mm256_shuffle_epi32(v, 0x4E));
  v = ExchangeLanes<0x5A>(v, _mm256_shuffle_epi32(v, 0xB1));
  v = ExchangeLanes<0xF0>(v, _mm256_permute2x128_si256(v, v, 1));
  v = ExchangeLanes<0xCC>(v, _mm256_shuffle_epi32(v, 0x4E));
  return ExchangeLanes<0xAA>(v, _mm256_shuffle_epi32(v, 0xB1));
}

// The distinct keys of a bucket of n (1 to 8) numbers in its slot, appended to out. Writes
// eight keys at out, of which only the kept ones count: out needs room for eight.
__attribute__((target("avx2"))) inline void EmitSlotInLanes(uint32_t bucket, const uint32_t* slot,
                                                            uint32_t n, TEdgeKey*& out) {
  const __m256i laneNumbers = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Lanes from n on are unset: they become the largest number and sort behind the others.
  const __m256i unset = _mm256_cmpgt_epi32(laneNumbers, _mm256_set1_epi32(static_cast<int>(n) - 1));
  __m256i v = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(slot)), unset);
  v = SortLanes(v);
  const __m256i previous =
      _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
  const auto repeats = static_cast<uint32_t>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, previous))));
  const uint32_t kept = ((~repeats | 1u) & ((1u << n) - 1u)) & 0xFFu;
  const __m256i selector =
      _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kCompaction.Lanes[kept])));
  const __m256i packed = _mm256_permutevar8x32_epi32(v, selector);
  const __m256i base = _mm256_set1_epi64x(KeyOf(bucket, 0));
  const __m256i low = _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(packed)), base);
  const __m256i high =
      _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(packed, 1)), base);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4), high);
  out += std::popcount(kept);
}
#endif

// Emits the buckets in order: from the slots, with a bucket's spilled keys merged in. Inlined
// into the two callers below, so that only the one built for AVX2 has AVX2 code.
template <bool kLanes>
__attribute__((always_inline)) inline void EmitSlots(const uint8_t* fill, const uint32_t* slots,
                                                     uint64_t bucketCount, const TEdgeKey* spill,
                                                     int64_t spillCount, uint32_t* merge,
                                                     TEdgeKey* keys, int64_t count, int64_t& kept) {
  TEdgeKey* out = keys;
  [[maybe_unused]] TEdgeKey* const roomyEnd = keys + count - 8;
  int64_t nextSpill = 0;
  for (uint64_t b = 0; b < bucketCount; ++b) {
    const uint32_t n = fill[b];
    if (n == 0) continue;
    const uint32_t* const slot = slots + b * kSlotEntries;
    const auto bucket = static_cast<uint32_t>(b);
    if (nextSpill < spillCount && BucketOf(spill[nextSpill]) == bucket) {
      int64_t end = nextSpill;
      while (end < spillCount && BucketOf(spill[end]) == bucket) ++end;
      EmitSpilledBucket(bucket, slot, spill + nextSpill, end - nextSpill, merge, out);
      nextSpill = end;
      continue;
    }
#if WIREFRAME_AVX2_KERNELS
    if constexpr (kLanes) {
      if (out <= roomyEnd) {
        EmitSlotInLanes(bucket, slot, n, out);
        continue;
      }
    }
#endif
    uint32_t v[kSlotEntries];
    for (uint32_t i = 0; i < kSlotEntries; ++i) v[i] = i < n ? slot[i] : UINT32_MAX;
    SortEight(v);
    EmitSorted(bucket, v, v + n, out);
  }
  kept = out - keys;
}

#if WIREFRAME_AVX2_KERNELS
__attribute__((target("avx2,popcnt"))) void EmitSlotsInLanes(
    const uint8_t* fill, const uint32_t* slots, uint64_t bucketCount, const TEdgeKey* spill,
    int64_t spillCount, uint32_t* merge, TEdgeKey* keys, int64_t count, int64_t& kept) {
  EmitSlots<true>(fill, slots, bucketCount, spill, spillCount, merge, keys, count, kept);
}
#endif

void EmitSlotsPlain(const uint8_t* fill, const uint32_t* slots, uint64_t bucketCount,
                    const TEdgeKey* spill, int64_t spillCount, uint32_t* merge, TEdgeKey* keys,
                    int64_t count, int64_t& kept) {
  EmitSlots<false>(fill, slots, bucketCount, spill, spillCount, merge, keys, count, kept);
}

}  // namespace

bool SlotScatterAndEmit(TEdgeKey* keys, int64_t count, uint64_t bucketCount, int64_t& kept) {
  TScratch scratch;
  uint32_t* const slots =
      ScratchOf<uint32_t>(scratch.Entries, static_cast<size_t>(bucketCount) * kSlotEntries);
  // The fill of every bucket, 0 to kSlotEntries, one byte each.
  auto* const fill = reinterpret_cast<uint8_t*>(
      CountersOf(scratch.Counters, static_cast<size_t>((bucketCount + 3) / 4)));
  TEdgeKey* spill = nullptr;
  if (slots != nullptr && fill != nullptr) {
    try {
      scratch.Spill.ReserveForAppend(count);
      spill = scratch.Spill.Data();
    } catch (const std::bad_alloc&) {
    }
  }
  if (spill == nullptr) return false;
  std::memset(fill, 0, static_cast<size_t>(bucketCount));
  int64_t spillCount = 0;
  uint32_t highestBucket = 0;
  const uint64_t lastBucket = bucketCount - 1;
  VisitInEightStreams(count, [&](int64_t i) {
    const TEdgeKey key = keys[i];
    const uint32_t bucket = BucketOf(key);
    highestBucket = std::max(highestBucket, bucket);
    const uint64_t at = std::min<uint64_t>(bucket, lastBucket);
    const uint32_t n = fill[at];
    if (n < kSlotEntries) [[likely]] {
      slots[at * kSlotEntries + n] = LargerOf(key);
      fill[at] = static_cast<uint8_t>(n + 1);
    } else {
      spill[spillCount++] = key;
    }
  });
  if (highestBucket >= bucketCount) return false;
  // Room to merge the largest spilled bucket, had before any key is overwritten.
  std::unique_ptr<uint32_t[]> merge(new (std::nothrow) uint32_t[kSlotEntries + spillCount]);
  if (!merge) return false;
  // The keys are all read: the output may overwrite them.
  if (spillCount > 1) SortEdges(spill, 0, spillCount - 1);
#if WIREFRAME_AVX2_KERNELS
  if (UseAvx2()) {
    CountPath(TPath::SlotsInAvx2Lanes);
    EmitSlotsInLanes(fill, slots, bucketCount, spill, spillCount, merge.get(), keys, count, kept);
    return true;
  }
#endif
  CountPath(TPath::SlotsPlain);
  EmitSlotsPlain(fill, slots, bucketCount, spill, spillCount, merge.get(), keys, count, kept);
  return true;
}

}  // namespace edge_sort
