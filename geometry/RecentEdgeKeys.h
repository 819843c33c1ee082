#pragma once
// The edge keys a stretch of faces wrote last, to leave out the repeats among them: a mesh
// names most of its edges from two faces close together in the file (the two triangles of a
// quad, the faces of neighbouring rows), so about half the keys a part of the text gives are
// repeats of a key a few thousand keys before. Only an exact repeat is ever left out, and the
// de-duplication would drop it anyway: its table comes out the same, from about half the keys
// and half the fresh memory.

#include <array>
#include <cstdint>

#include "geometry/EdgeKey.h"

class TRecentEdgeKeys {
 public:
  // 8192 slots (64 KiB, in the core's own cache). A mesh row of a thousand quads puts 6000
  // keys between an edge and its repeat; the hash spreads a row's keys over the slots, so
  // nearly every repeat still finds its key.
  static constexpr int kSlotBits = 13;

  TRecentEdgeKeys() { slots_.fill(kNoKey); }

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

  static size_t SlotOf(TEdgeKey key) {
    return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15u) >>
                               (64 - kSlotBits));
  }

  std::array<TEdgeKey, size_t{1} << kSlotBits> slots_;
};
