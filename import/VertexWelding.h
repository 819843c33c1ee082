#pragma once
// Triangles given by their corners' coordinates (STL) become vertices and edges: corners
// whose coordinates are bit for bit the same (-0 taken as +0) are one vertex, numbered in the
// order of their first corner in the file, and each triangle is the closed loop of its three
// vertices (keys a-b, b-c, a-c, as AddEdgeLoop writes them).

#include <cstdint>
#include <memory>

struct TModelKeyBlocks;

// Triangle t's corners are the three floats x, y, z at First + t * Stride, + 12 and + 24
// (any alignment, the host's byte order).
struct TTriangleCorners {
  const char* First;
  int64_t Stride;
  int64_t Count;
};

// The plain road: triangle after triangle, each corner looked up in a map of the corners met
// so far; AddVertex for a new one, AddEdgeLoop for each triangle, in file order.
class TPlainWelder {
 public:
  TPlainWelder();
  ~TPlainWelder();
  TPlainWelder(const TPlainWelder&) = delete;
  TPlainWelder& operator=(const TPlainWelder&) = delete;
  // corners: x, y, z of the three corners.
  void AddTriangle(const float* corners);

 private:
  struct TMap;
  std::unique_ptr<TMap> map_;
};

// The quick road, on the thread pool: the corners are parted by a hash of their coordinates,
// each part welded on its own (the first corner of each coordinate found there), the first
// corners numbered in file order, then each triangle's keys written by blocks of triangles,
// less the keys a block repeats (TRecentEdgeKeys), into blocks. The same vertices in the same
// order and the same distinct keys as the plain road. The caller stores nothing before;
// FinishModelLoad(&blocks) then de-duplicates the blocks. False, with nothing stored, where
// the road does not go: a coordinate that is not a finite number (the plain road then names
// it), or 2^32 - 1 corners or more.
bool WeldTrianglesQuick(const TTriangleCorners& triangles, TModelKeyBlocks& blocks);
