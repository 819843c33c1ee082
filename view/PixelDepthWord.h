#pragma once
// The pixel-and-depth word of a drawing pass. Most vertices of a dense model seen whole are
// "inner": at least 2 pixels inside the paint box, with a depth in [-kDepthBias, kDepthBias). A
// pass first packs each one into a word, pixel index y * W + x in bits 0 to 23, bit 24 clear and
// depth + kDepthBias in bits 25 to 31, so that an edge between two inner vertices needs two
// small loads and a table look-up; every other vertex gets kNotInner and its edges take the
// general path.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/ModelStore.h"
#include "platform/RasterCanvas.h"

namespace pixel_depth_word {

constexpr int64_t ClampedDepthIndex(int64_t depthSum) {
  return depthSum < 0 ? 0 : (depthSum > 15 ? 15 : depthSum);
}

constexpr int32_t kDepthBias = 32;
constexpr int kDepthShift = 25;
constexpr uint32_t kNotInner = uint32_t{127} << kDepthShift;
constexpr uint32_t kNotInnerBit = uint32_t{1} << 31;
constexpr uint32_t kPixelMask = 0xFFFFFF;
constexpr int64_t kMaxInnerPixels = int64_t{1} << 24;
// The depth index of an edge with a kNotInner word.
constexpr uint8_t kNotShort = 0x80;

// The sum of two words' depth fields: the pixel indices' sum stops at bit 24, so one
// addition adds the fields. Two inner words give at most 126, a kNotInner word 127 or more.
inline uint32_t DepthFieldSum(uint32_t from, uint32_t to) {
  return static_cast<uint32_t>((uint64_t{from} + to) >> kDepthShift);
}
constexpr int kDepthFieldSums = 255;

// The depth index of an edge by the sum of its words' depth fields: for two inner vertices
// the clamped sum of their depths, and kNotShort for a sum with a kNotInner word in it.
constexpr std::array<uint8_t, kDepthFieldSums> kDepthIndexBySum = [] {
  std::array<uint8_t, kDepthFieldSums> table{};
  for (int sum = 0; sum < kDepthFieldSums; ++sum) {
    const int depthSum = sum - 2 * kDepthBias;
    table[sum] = sum > 2 * (2 * kDepthBias - 1) ? kNotShort
                                                : static_cast<uint8_t>(ClampedDepthIndex(depthSum));
  }
  return table;
}();

// Per pen index (and one for no pen yet, one for any pen): by the sum of an edge's words'
// depth fields, 0 when it is an edge between inner vertices in that pen's depth index (any
// index for kAnyPen, none for kNoPen), else 1.
inline constexpr int kNoPen = 16;
inline constexpr int kAnyPen = 17;
using TPenTable = std::array<uint8_t, kDepthFieldSums>;
inline constexpr std::array<TPenTable, kAnyPen + 1> kOtherPenBySum = [] {
  std::array<TPenTable, kAnyPen + 1> tables{};
  for (int pen = 0; pen <= kAnyPen; ++pen) {
    for (int sum = 0; sum < kDepthFieldSums; ++sum) {
      tables[pen][sum] =
          pen == kAnyPen ? kDepthIndexBySum[sum] == kNotShort : kDepthIndexBySum[sum] != pen;
    }
  }
  return tables;
}();

// The key layouts and their field helpers (TKeyLayout, InLayout, SmallerField, LargerField)
// are the edge key's: geometry/EdgeKey.h.

// Not 0 when a key of a group of 8 is not in the layout.
inline uint64_t OutsideLayout(const TEdgeKey* keys, const TKeyLayout& layout) {
#if defined(__SSE2__)
  const __m128i offset = _mm_set1_epi64x(static_cast<int64_t>(layout.Offset));
  const __m128i check = _mm_set1_epi64x(static_cast<int64_t>(layout.Check));
  __m128i outside = _mm_setzero_si128();
  for (int pair = 0; pair < 4; ++pair) {
    const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 2 * pair));
    outside = _mm_or_si128(outside, _mm_and_si128(_mm_add_epi64(two, offset), check));
  }
  outside = _mm_or_si128(outside, _mm_unpackhi_epi64(outside, outside));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(outside));
#else
  uint64_t outside = 0;
  for (int u = 0; u < 8; ++u) {
    outside |= (static_cast<uint64_t>(keys[u]) + layout.Offset) & layout.Check;
  }
  return outside;
#endif
}

// Makes the compiler produce the value here, in a register: it would otherwise load every
// word of a group first and keep them all, and move the address arithmetic down among the
// group's stores, where it waits for them.
template <typename T>
inline void PinValue(T& value) {
#if defined(__GNUC__) || defined(__clang__)
  asm("" : "+r"(value));
#else
  (void)value;
#endif
}

inline constexpr int kGroup = 8;  // OutsideLayout checks groups of 8

// The store addresses of the edge of key as a short line, its vertex numbers masked by the
// field mask; returns 0 when it is a short line between inner vertices in the pen of
// penTable, else not 0 (and addresses that must not be used). Whether the key is in the
// layout is the caller's test.
template <bool kWide>
inline uint64_t PlanShortEdge(uint64_t key, const uint32_t* words, uint32_t fieldMask,
                              const TShortLineWriter::TPlanner& lines, const uint8_t* penTable,
                              uintptr_t& first, uintptr_t& second) {
  const uint32_t a = SmallerField<kWide>(key, fieldMask);
  const uint32_t b = LargerField(key, fieldMask);
  const uint32_t from = words[a];
  const uint32_t to = words[b];
  const uint32_t start = from & kPixelMask;
  return penTable[DepthFieldSum(from, to)] |
         lines.Plan(start, static_cast<int32_t>((to & kPixelMask) - start), first, second);
}

// Draws the groups of kGroup edges from e on while every edge of a group is a short line
// between inner vertices, in the key layout and in the pen of penTable; returns the first
// edge of the group it did not draw (or of the fewer than kGroup left). The vertex numbers
// are masked by the layout's field mask, so every load stays on the words whatever a key
// holds; a group is drawn only when all its keys are in the layout. A group's loads and
// addresses all come before its stores: a load waits for the addresses of the stores before
// it, so one edge at a time would run load, store, load, ... (measured: a third slower).
// Out of line, so that its loop has the registers to itself.
template <bool kWide>
[[gnu::noinline]] inline int64_t DrawShortGroups(const TEdgeKey* keys, int64_t e, int64_t edgeCount,
                                                 const uint32_t* words, const TKeyLayout layout,
                                                 const TShortLineWriter::TPlanner lines,
                                                 const uint8_t* penTable) {
  uintptr_t first[kGroup];
  uintptr_t second[kGroup];
  const uint32_t fieldMask = layout.FieldMask;
  for (; edgeCount - e >= kGroup; e += kGroup) {
    // Not 0 when an edge of the group is not drawn here.
    uint64_t other = OutsideLayout(keys + e, layout);
#pragma GCC unroll 8
    for (int u = 0; u < kGroup; ++u) {
      const uint64_t key = static_cast<uint64_t>(keys[e + u]);
      other |= PlanShortEdge<kWide>(key, words, fieldMask, lines, penTable, first[u], second[u]);
      PinValue(other);
      PinValue(first[u]);
      PinValue(second[u]);
    }
    if (other != 0) break;
#pragma GCC unroll 8
    for (int u = 0; u < kGroup; ++u) {
      lines.Store(first[u]);
      lines.Store(second[u]);
    }
  }
  return e;
}

}  // namespace pixel_depth_word
