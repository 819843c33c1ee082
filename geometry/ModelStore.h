#pragma once
// The model store: vertices, distinct edges, bounds and the per-vertex projection.
// The reader is the only writer of vertices and edges; drawing reads them on every redraw.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/PageMemory.h"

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

// A growable table. It has no storage until first allocated; growth never drops data and
// costs amortised constant time per append. From 2 MiB on a table lives on page memory
// (platform/PageMemory.h): huge pages, and address space reserved ahead, so growth stays in
// place and only the pages written are backed. Smaller tables, and any table when the system
// gives no such memory, live on the heap. Out of memory raises std::bad_alloc and leaves the
// table as it was.
template <typename T>
class TTable {
 public:
  TTable() = default;
  TTable(const TTable&) = delete;
  TTable& operator=(const TTable&) = delete;
  ~TTable() { Release(); }

  bool HasStorage() const { return data_ != nullptr; }
  int64_t Size() const { return size_; }
  T* Data() { return data_; }
  const T* Data() const { return data_; }
  T& operator[](int64_t i) { return data_[i]; }
  const T& operator[](int64_t i) const { return data_[i]; }

  // Gives the table exactly n entries; existing entries stay, new ones are zero.
  void Resize(int64_t n);
  // Makes room for at least n entries, growing geometrically; new entries are zero.
  void Reserve(int64_t n) {
    if (n > size_) Grow(n);
  }
  // As Reserve, but the new entries are left unset (not zeroed): for a table whose entries
  // past its count are never read, so an append writes each new page once instead of
  // zeroing it first.
  void ReserveForAppend(int64_t n) {
    if (n > size_) Grow(n, false);
  }
  // Gives the storage back to the system.
  void Release();

 private:
  void Grow(int64_t n, bool zeroNew = true);
  void Reallocate(int64_t n, bool zeroNew);
  void ReallocateOnPages(int64_t n, bool zeroNew);
  T* data_ = nullptr;
  int64_t size_ = 0;
  // Page memory, when the table lives there. Entries from writtenEnd_ on were never part of
  // the table since their pages were last backed, so they read as zero.
  TPageSpan pages_;
  int64_t writtenEnd_ = 0;
};

template <typename T>
void TTable<T>::Resize(int64_t n) {
  Reallocate(n, true);
}

template <typename T>
void TTable<T>::Reallocate(int64_t n, bool zeroNew) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (n < 0) n = 0;
  if (n == size_) return;
  if (n == 0) {
    Release();
    return;
  }
  if (static_cast<uint64_t>(n) > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
  const size_t bytes = static_cast<size_t>(n) * sizeof(T);
  if (pages_.Base != nullptr) {
    ReallocateOnPages(n, zeroNew);
    return;
  }
  if (bytes >= kHugePageBytes) {
    TPageSpan fresh = ReservePages(bytes);
    if (fresh.Base != nullptr) {
      // The heap part is below 2 MiB: one short copy, and the rest is fresh zero pages.
      const int64_t kept = n < size_ ? n : size_;
      if (kept > 0) std::memcpy(fresh.Base, data_, static_cast<size_t>(kept) * sizeof(T));
      std::free(data_);
      pages_ = fresh;
      data_ = static_cast<T*>(fresh.Base);
      size_ = n;
      writtenEnd_ = n;
      return;
    }
  }
  if (data_ == nullptr && zeroNew) {
    // A first allocation zero-filled by calloc: large blocks come as fresh zero pages that
    // are touched only when written, instead of being cleared here.
    void* fresh = std::calloc(static_cast<size_t>(n), sizeof(T));
    if (fresh == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(fresh);
    size_ = n;
    return;
  }
  // realloc lets a large table grow by remapping its pages instead of copying them.
  void* grown = std::realloc(data_, bytes);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<T*>(grown);
  if (zeroNew && n > size_) {
    std::memset(data_ + size_, 0, static_cast<size_t>(n - size_) * sizeof(T));
  }
  size_ = n;
}

template <typename T>
void TTable<T>::ReallocateOnPages(int64_t n, bool zeroNew) {
  const size_t bytes = static_cast<size_t>(n) * sizeof(T);
  if (!GrowPages(pages_, bytes)) throw std::bad_alloc();
  data_ = static_cast<T*>(pages_.Base);
  if (n < size_) {
    // Whole pages past the new end go back to the system and read as zero again.
    const auto boundary = static_cast<int64_t>(DiscardPagesFrom(pages_, bytes) / sizeof(T));
    if (writtenEnd_ > boundary) writtenEnd_ = boundary;
  } else if (zeroNew && size_ < writtenEnd_) {
    // Only entries that were written before need clearing; the rest read as zero.
    const int64_t end = n < writtenEnd_ ? n : writtenEnd_;
    std::memset(data_ + size_, 0, static_cast<size_t>(end - size_) * sizeof(T));
  }
  size_ = n;
  if (writtenEnd_ < n) writtenEnd_ = n;
}

template <typename T>
void TTable<T>::Grow(int64_t n, bool zeroNew) {
  int64_t target = size_ < 1 ? 1 : size_;
  while (target < n) target *= 2;
  Reallocate(target, zeroNew);
}

template <typename T>
void TTable<T>::Release() {
  if (pages_.Base != nullptr) {
    ReleasePages(pages_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  writtenEnd_ = 0;
}

// Vertex i at entries 3i (x), 3i + 1 (y), 3i + 2 (z), in model units.
extern TTable<float> Vertices;
extern int32_t VertexCount;
// 100000 once Vertices is allocated (the first allocation holds 6 * VertexCapacity entries).
extern int32_t VertexCapacity;
// One key per edge; Edges[0 .. EdgeCount - 1] strictly ascending after a load.
extern TTable<TEdgeKey> Edges;
extern int32_t EdgeCount;
// 100000 once Edges is allocated (its first allocation size).
extern int32_t EdgeCapacity;
// Screen x, screen y and depth of vertex i at 3i, 3i + 1, 3i + 2 (sized by EnsureProjection).
extern TTable<int32_t> Projected;
// True while Projected holds every vertex projected through the current ViewMatrix.
extern bool ProjectionValid;
extern float XMin, XMax, YMin, YMax, ZMin, ZMax;

// The rare halves of the appends below: the first allocation (which sets the capacity)
// and growth. A count that has reached the 32-bit limit cannot grow further: std::bad_alloc.
void MakeRoomForVertex();
void MakeRoomForEdge();

// Appends one vertex; allocates Vertices (600000 zero entries) on first use and grows it
// when it is full. Inline: a reader calls it once per vertex record.
inline void AddVertex(float x, float y, float z) {
  const int64_t at = 3 * static_cast<int64_t>(VertexCount);
  if (at + 3 > Vertices.Size() || VertexCount == INT32_MAX) [[unlikely]] {
    MakeRoomForVertex();
  }
  float* slot = Vertices.Data() + at;
  slot[0] = x;
  slot[1] = y;
  slot[2] = z;
  ++VertexCount;
}
// Appends the key of edge a-b; does nothing when a or b is negative or not below
// VertexCount. Allocates Edges (100000 entries) on first accepted use and grows it.
inline void AddEdge(int32_t a, int32_t b) {
  if ((a | b) < 0 || a >= VertexCount || b >= VertexCount) return;
  if (EdgeCount >= Edges.Size() || EdgeCount == INT32_MAX) [[unlikely]] {
    MakeRoomForEdge();
  }
  Edges[EdgeCount] = MakeEdgeKey(a, b);
  ++EdgeCount;
}
// Appends the closed loop through v[0 .. k - 1] as k AddEdge calls would: v[j - 1]-v[j]
// for j = 1 .. k - 1, then v[0]-v[k - 1]. When every number names a stored vertex and the
// table has room for all k keys, the keys are written at once (a triangle's without a loop:
// most loops are triangles).
inline void AddEdgeLoop(const int32_t* v, int32_t k) {
  if (k <= 0) return;
  const uint32_t stored = static_cast<uint32_t>(VertexCount);
  const int64_t count = EdgeCount;
  const bool room = count + k <= Edges.Size() && count + k <= INT32_MAX;
  if (k == 3) [[likely]] {
    const int32_t a = v[0], b = v[1], c = v[2];
    const bool named = (static_cast<uint32_t>(a) < stored) & (static_cast<uint32_t>(b) < stored) &
                       (static_cast<uint32_t>(c) < stored);
    if (named && room) [[likely]] {
      TEdgeKey* const keys = Edges.Data() + count;
      keys[0] = MakeEdgeKey(a, b);
      keys[1] = MakeEdgeKey(b, c);
      keys[2] = MakeEdgeKey(a, c);
      EdgeCount = static_cast<int32_t>(count + 3);
      return;
    }
  } else {
    bool named = true;
    for (int32_t j = 0; j < k; ++j) named &= static_cast<uint32_t>(v[j]) < stored;
    if (named && room) [[likely]] {
      TEdgeKey* const keys = Edges.Data() + count;
      for (int32_t j = 1; j < k; ++j) keys[j - 1] = MakeEdgeKey(v[j - 1], v[j]);
      keys[k - 1] = MakeEdgeKey(v[0], v[k - 1]);
      EdgeCount = static_cast<int32_t>(count + k);
      return;
    }
  }
  for (int32_t j = 1; j < k; ++j) AddEdge(v[j - 1], v[j]);
  AddEdge(v[0], v[k - 1]);
}
// Sorts table[lo .. hi] ascending (signed). A quicksort around the middle entry whose
// depth is bounded (it falls back to a heap sort), so no input makes it recurse without
// bound or go quadratic.
void SortEdges(TEdgeKey* table, int64_t lo, int64_t hi);
// Sorts Edges[0 .. EdgeCount - 1] and keeps each distinct key once; sets EdgeCount.
// From ParallelDedupKeys keys on, with more than one thread (platform/ThreadPool.h), the work
// is split over the threads by disjoint ranges of buckets; the result is the same.
void RemoveDuplicateEdges();
inline constexpr int64_t kDefaultParallelDedupKeys = 200000;
extern int64_t ParallelDedupKeys;  // tests lower it; the reset restores the default
// Seeds the bounds from vertex 0, then visits vertices VertexCount - 1 down to 1 with strict
// comparisons. Nothing changes when VertexCount <= 0.
void ComputeBounds();

// The reset at the start of a load: counts and capacities 0; storage, old contents,
// bounds and ProjectionValid stay.
void ResetStoreCounts();
// Releases the storage of Vertices, then Projected, then Edges; counts stay.
void ReleaseModelTables();
// Back to program start: no storage, counts, capacities and bounds 0, ProjectionValid false.
void ResetModelStore();
