#pragma once
// Edge keys that a reader keeps in memory of its own, for the de-duplication (EdgeSort.h).

#include <cstdint>

#include "geometry/EdgeKey.h"

// A span: keys side by side in memory of their own.
struct TKeySpan {
  const TEdgeKey* Keys;
  int64_t Count;
};
// Memory of the reader's that holds spans and may be written over once they are read: Used
// keys from Base are backed, and there is room for Capacity.
struct TKeyRoom {
  TEdgeKey* Base;
  int64_t Used;
  int64_t Capacity;
};
