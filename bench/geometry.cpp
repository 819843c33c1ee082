// Geometry core speed: projection, de-duplication and appends.
//
//   taskset -c 2 build/<dir>/bench/bench_geometry --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true
//
// "per_item" is the time per vertex, key or append.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "geometry/EdgeSort.h"
#include "geometry/ModelStore.h"

namespace {

void SetPerItem(benchmark::State& state, int64_t items) {
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["per_item"] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// A view like the drawing's: the initial turn, a fitted scale and the window centre.
void SetTypicalView(float scale) {
  SetIdentity(ViewMatrix);
  RotateAboutX(ViewMatrix, 20);
  RotateAboutY(ViewMatrix, 20);
  ScaleMatrix(ViewMatrix, scale, scale, 10);
  TranslateMatrix(ViewMatrix, 400, 300, 0);
}

constexpr int kVertices = 1000000;

enum class TVertexKind { RandomModel, IntegerGrid, FarOutside };

std::vector<float> MakeVertices(TVertexKind kind) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> unit(-1.5f, 1.5f);
  std::uniform_int_distribution<int> grid(-200, 200);
  std::vector<float> v(3 * kVertices);
  for (float& c : v)
    c = kind == TVertexKind::IntegerGrid ? static_cast<float>(grid(rng)) : unit(rng);
  return v;
}

void BM_TransformVertices(benchmark::State& state) {
  const auto kind = static_cast<TVertexKind>(state.range(0));
  const std::vector<float> vertices = MakeVertices(kind);
  switch (kind) {
    case TVertexKind::RandomModel:
      SetTypicalView(312.5f);
      break;
    case TVertexKind::IntegerGrid:
      // Integer coordinates through an axis-aligned integer view: every value is exactly an
      // integer, so every vertex takes the extended path (the worst case).
      SetIdentity(ViewMatrix);
      ScaleMatrix(ViewMatrix, 2, 2, 1);
      TranslateMatrix(ViewMatrix, 400, 300, 0);
      break;
    case TVertexKind::FarOutside:
      SetTypicalView(1e12f);  // zoomed in far: nearly every value saturates
      break;
  }
  std::vector<int32_t> out(3 * kVertices);
  for (auto _ : state) {
    TransformVertices(vertices.data(), kVertices, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetPerItem(state, kVertices);
}
BENCHMARK(BM_TransformVertices)
    ->ArgName("kind")
    ->Arg(static_cast<int>(TVertexKind::RandomModel))
    ->Arg(static_cast<int>(TVertexKind::IntegerGrid))
    ->Arg(static_cast<int>(TVertexKind::FarOutside))
    ->Unit(benchmark::kMillisecond);

// The same typical view on 8192 vertices, which stay in the caches: the arithmetic alone.
void BM_TransformVerticesInCache(benchmark::State& state) {
  constexpr int kCount = 8192;
  std::vector<float> vertices = MakeVertices(TVertexKind::RandomModel);
  vertices.resize(3 * kCount);
  SetTypicalView(312.5f);
  std::vector<int32_t> out(3 * kCount);
  for (auto _ : state) {
    TransformVertices(vertices.data(), kCount, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetPerItem(state, kCount);
}
BENCHMARK(BM_TransformVerticesInCache);

// Calibration: the memory traffic alone of a projection of 1M vertices (12 MB read, 12 MB
// written), as a plain copy.
void BM_ProjectionMemoryFloor(benchmark::State& state) {
  const std::vector<float> vertices = MakeVertices(TVertexKind::RandomModel);
  std::vector<int32_t> out(3 * kVertices);
  for (auto _ : state) {
    std::memcpy(out.data(), vertices.data(), sizeof(float) * vertices.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetPerItem(state, kVertices);
}
BENCHMARK(BM_ProjectionMemoryFloor)->Unit(benchmark::kMillisecond);

// Calibration: reading the 12 MB of 1M vertices alone, with no store (a projection reads at
// least this much).
void BM_ProjectionReadFloor(benchmark::State& state) {
  const std::vector<float> vertices = MakeVertices(TVertexKind::RandomModel);
  std::vector<uint32_t> bits(vertices.size());
  std::memcpy(bits.data(), vertices.data(), sizeof(float) * vertices.size());
  for (auto _ : state) {
    uint32_t folded = 0;
    for (const uint32_t word : bits) folded ^= word;
    benchmark::DoNotOptimize(folded);
  }
  SetPerItem(state, kVertices);
}
BENCHMARK(BM_ProjectionReadFloor)->Unit(benchmark::kMillisecond);

// The keys of a closed triangle mesh (a torus grid of rows x columns vertices, two triangles
// per cell), three per face in face order: every edge arrives twice, once from each face.
std::vector<TEdgeKey> MeshKeys(int rows, int columns, bool shuffleFaces) {
  struct TFace {
    int32_t a, b, c;
  };
  std::vector<TFace> faces;
  faces.reserve(2 * static_cast<size_t>(rows) * columns);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int32_t v00 = r * columns + c;
      const int32_t v01 = r * columns + (c + 1) % columns;
      const int32_t v10 = ((r + 1) % rows) * columns + c;
      const int32_t v11 = ((r + 1) % rows) * columns + (c + 1) % columns;
      faces.push_back({v00, v01, v11});
      faces.push_back({v00, v11, v10});
    }
  }
  if (shuffleFaces) std::shuffle(faces.begin(), faces.end(), std::mt19937(3));
  std::vector<TEdgeKey> keys;
  keys.reserve(3 * faces.size());
  for (const TFace& f : faces) {
    keys.push_back(MakeEdgeKey(f.a, f.b));
    keys.push_back(MakeEdgeKey(f.b, f.c));
    keys.push_back(MakeEdgeKey(f.c, f.a));
  }
  return keys;
}

// Every call backs its scratch pages anew (the de-duplication releases its scratch).
void BM_RemoveDuplicateEdges(benchmark::State& state) {
  const std::vector<TEdgeKey> keys = MeshKeys(1000, 1000, state.range(0) != 0);  // 6M keys
  const auto count = static_cast<int32_t>(keys.size());
  ResetModelStore();
  VertexCount = 1000 * 1000;  // the keys name these; the coordinates are not read
  Edges.Resize(count);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(keys.begin(), keys.end(), Edges.Data());
    EdgeCount = count;
    state.ResumeTiming();
    RemoveDuplicateEdges();
    benchmark::DoNotOptimize(EdgeCount);
  }
  if (EdgeCount != count / 2) state.SkipWithError("expected every edge twice");
  SetPerItem(state, count);
  ResetModelStore();
}
BENCHMARK(BM_RemoveDuplicateEdges)
    ->ArgName("shuffled")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// The comparison sort alone on the same keys, for scale.
void BM_SortEdges(benchmark::State& state) {
  const std::vector<TEdgeKey> keys = MeshKeys(1000, 1000, true);
  std::vector<TEdgeKey> work(keys.size());
  for (auto _ : state) {
    state.PauseTiming();
    work = keys;
    state.ResumeTiming();
    SortEdges(work.data(), 0, static_cast<int64_t>(work.size()) - 1);
    benchmark::DoNotOptimize(work.data());
  }
  SetPerItem(state, static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_SortEdges)->Unit(benchmark::kMillisecond);

// Appends from an empty program state, growth and the first touch of every page included
// (fresh: 1), or into the storage of an earlier load of the same size (fresh: 0).
void BM_AddVertex(benchmark::State& state) {
  const int32_t count = 10000000;
  const bool fresh = state.range(0) != 0;
  ResetModelStore();
  for (auto _ : state) {
    if (fresh) {
      ResetModelStore();
    } else {
      ResetStoreCounts();
    }
    for (int32_t i = 0; i < count; ++i) {
      const float f = static_cast<float>(i);
      AddVertex(f, -f, 0.5f * f);
    }
    benchmark::DoNotOptimize(Vertices.Data());
  }
  SetPerItem(state, count);
  ResetModelStore();
}
BENCHMARK(BM_AddVertex)->ArgName("fresh")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_AddEdge(benchmark::State& state) {
  const int32_t count = 30000000;
  const bool fresh = state.range(0) != 0;
  constexpr int32_t kVertexMask = (1 << 20) - 1;
  ResetModelStore();
  for (int32_t i = 0; i <= kVertexMask; ++i) AddVertex(0, 0, 0);
  for (auto _ : state) {
    if (fresh) Edges.Release();
    EdgeCount = 0;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t a = i & kVertexMask;
      AddEdge(a, (a * 7 + 1) & kVertexMask);
    }
    benchmark::DoNotOptimize(Edges.Data());
  }
  SetPerItem(state, count);
  ResetModelStore();
}
BENCHMARK(BM_AddEdge)->ArgName("fresh")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
