#pragma once
// The edge keys a stretch of faces wrote last, to leave out the repeats among them: a mesh
// names most of its edges from two faces close together in the file (the two triangles of a
// quad, the faces of neighbouring rows), so about half the keys a part of the text gives are
// repeats of a key at most a row of faces before. Only an exact repeat is ever left out, and the
// de-duplication would drop it anyway: its table comes out the same, from about half the keys
// and half the fresh memory.

#include <array>
#include <cstdint>

#include "geometry/EdgeKey.h"

// kBits: the table holds 2^kBits slots (the readers of meshes with rows of thousands of
// faces take more, TWideRecentEdgeKeys below).
template <int kBits>
class TRecentEdgeKeysOf {
 public:
  static constexpr int kSlotBits = kBits;

  TRecentEdgeKeysOf() { Forget(); }

  // Empties the table, for a stretch of faces from elsewhere.
  void Forget() { slots_.fill(kNoKey); }

  // Writes key at *out and moves out on past it unless it is in the table already; either
  // way it is the slot's key now. Without a branch: whether a key repeats is a coin toss.
  void Offer(TEdgeKey key, TEdgeKey*& out) {
    TEdgeKey& slot = slots_[SlotOf(key)];
    *out = key;
    out += slot != key;
    slot = key;
  }

 private:
  // No key has this value: wide keys are positive and the others fit 32 bits.
  static constexpr TEdgeKey kNoKey = INT64_MIN;

  // A multiplicative hash of the key's numbers as smaller * 2^16 + larger, wide keys too: the
  // keys of neighbouring faces step through both numbers together, and a step the same in
  // every key lands on slots spread over the table, none twice for a long run. Hashed as they
  // stand, wide keys (smaller * 2^31 + larger) would step by a multiplier that falls on a
  // small share of the slots.
  static size_t SlotOf(TEdgeKey key) {
    const int64_t high = key >> 31;  // 0 or -1 for a narrow key, 2^31 + smaller for a wide one
    const auto folded = static_cast<uint64_t>(key - (high << 31) + (high << 16));
    return static_cast<size_t>((folded * 0x9E3779B97F4A7C15u) >> (64 - kSlotBits));
  }

  std::array<TEdgeKey, size_t{1} << kSlotBits> slots_;
};

// 16384 slots (128 KiB, in the core's own cache). A mesh row of 3600 quads puts 21600 keys
// between an edge and its repeat, of which about 14400 are new; the hash spreads a row's keys
// over distinct slots, so nearly every repeat still finds its key.
using TRecentEdgeKeys = TRecentEdgeKeysOf<14>;
// 65536 slots (512 KiB): the repeats of a mesh whose rows hold up to about 15000 triangles,
// for the STL and PLY quick roads, whose blocks of faces follow one another on a thread.
using TWideRecentEdgeKeys = TRecentEdgeKeysOf<16>;
