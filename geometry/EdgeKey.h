#pragma once
// The edge key: two vertex numbers in one integer that sorts by (class, smaller, larger).
// The layout, and every helper that reads or builds a key by its fields, is here: the
// store makes keys, the de-duplication buckets them, the drawing pass checks them.

#include <algorithm>
#include <cstddef>
#include <cstdint>

// An edge key. For two vertex numbers that both fit 16 bits it is the 32-bit key
// smaller * 65536 + larger taken as a signed 32-bit value (sign-extended), so keys whose
// smaller number is 32768 or more are negative and sort first. An edge with a vertex number
// of 65536 or more gets a key above every such value:
// 2^62 + smaller * 2^31 + larger. Both layouts sort by (class, smaller, larger).
using TEdgeKey = int64_t;

// Where the keys of edges with a vertex number of 65536 or more begin.
inline constexpr TEdgeKey kWideEdgeKeyBase = TEdgeKey{1} << 62;

// The key of edge a-b, for 0 <= a, b (either order gives the same key).
inline TEdgeKey MakeEdgeKey(int32_t a, int32_t b) {
  const int32_t smaller = a < b ? a : b;
  const int32_t larger = a < b ? b : a;
  if (larger <= 0xFFFF) {
    const uint32_t packed = (static_cast<uint32_t>(smaller) << 16) | static_cast<uint32_t>(larger);
    return static_cast<int32_t>(packed);
  }
  return kWideEdgeKeyBase + (static_cast<TEdgeKey>(smaller) << 31) + larger;
}

// The two vertex numbers of a key, smaller first. Any key below the wide base is read by its
// low 32 bits in the 16-bit layout. Inline: drawing decodes every key of every pass.
inline void SplitEdgeKey(TEdgeKey key, int32_t& smaller, int32_t& larger) {
  if (key >= kWideEdgeKeyBase) {
    const TEdgeKey offset = key - kWideEdgeKeyBase;
    smaller = static_cast<int32_t>(offset >> 31);
    larger = static_cast<int32_t>(offset & 0x7FFFFFFF);
    return;
  }
  const uint32_t packed = static_cast<uint32_t>(key);
  smaller = static_cast<int32_t>(packed >> 16);
  larger = static_cast<int32_t>(packed & 0xFFFF);
}

// -- buckets (the de-duplication) ---------------------------------------------------------
// Every key belongs to a bucket by its class and smaller vertex number, numbered in signed
// key order: 16-bit keys with smaller 32768 .. 65535 (negative keys) first, then those with
// smaller 0 .. 32767, then the wide keys by smaller. Within a bucket the keys differ only in
// the larger number.
inline constexpr uint32_t kNarrowBuckets = 65536;

inline uint32_t BucketOf(TEdgeKey key) {
  if (key >= kWideEdgeKeyBase) {
    return kNarrowBuckets + static_cast<uint32_t>((key - kWideEdgeKeyBase) >> 31);
  }
  return (static_cast<uint32_t>(key) >> 16) ^ 0x8000u;
}

inline uint32_t LargerOf(TEdgeKey key) {
  if (key >= kWideEdgeKeyBase) return static_cast<uint32_t>((key - kWideEdgeKeyBase) & 0x7FFFFFFF);
  return static_cast<uint32_t>(key) & 0xFFFFu;
}

// The key of the larger number larger in bucket bucket.
inline TEdgeKey KeyOf(uint32_t bucket, uint32_t larger) {
  if (bucket >= kNarrowBuckets) {
    return kWideEdgeKeyBase + (static_cast<TEdgeKey>(bucket - kNarrowBuckets) << 31) + larger;
  }
  const uint32_t smaller = bucket ^ 0x8000u;
  return static_cast<int32_t>((smaller << 16) | larger);
}

// -- layout checks (the drawing pass) ------------------------------------------------------
// The keys of one layout whose vertex numbers lie below a word count: those whose sum
// with Offset has no bit of Check. Their numbers, masked by FieldMask (the word count less
// 1, at most the layout's field), are the numbers themselves (SmallerField, LargerField).
struct TKeyLayout {
  uint64_t Offset;
  uint64_t Check;
  uint32_t FieldMask;
};

// The 16-bit layout: sign-extended 32-bit keys, a * 2^16 + b.
inline TKeyLayout NarrowLayout(size_t wordCount) {
  const uint64_t field = std::min<uint64_t>(wordCount, 0x10000) - 1;
  // With every 16-bit number allowed, any key in the signed 32-bit range.
  if (field == 0xFFFF) return {uint64_t{1} << 31, ~uint64_t{0xFFFFFFFF}, 0xFFFF};
  return {0, ~((field << 16) | field), static_cast<uint32_t>(field)};
}

// The wide layout: 2^62 + a * 2^31 + b.
inline TKeyLayout WideLayout(size_t wordCount) {
  const uint64_t field = std::min<uint64_t>(wordCount, uint64_t{1} << 31) - 1;
  return {0 - static_cast<uint64_t>(kWideEdgeKeyBase), ~((field << 31) | field),
          static_cast<uint32_t>(field)};
}

inline bool InLayout(TEdgeKey key, const TKeyLayout& layout) {
  return ((static_cast<uint64_t>(key) + layout.Offset) & layout.Check) == 0;
}

// The two numbers of a key of the wide (kWide) or 16-bit layout, masked by fieldMask: for a
// key in the layout (InLayout), the numbers themselves; for any other, a number below the
// mask all the same.
template <bool kWide>
inline uint32_t SmallerField(uint64_t key, uint32_t fieldMask) {
  return static_cast<uint32_t>(key >> (kWide ? 31 : 16)) & fieldMask;
}
// The same with the layout known only at run time.
inline uint32_t SmallerField(uint64_t key, bool wide, uint32_t fieldMask) {
  return static_cast<uint32_t>(key >> (wide ? 31 : 16)) & fieldMask;
}
inline uint32_t LargerField(uint64_t key, uint32_t fieldMask) {
  return static_cast<uint32_t>(key) & fieldMask;
}
