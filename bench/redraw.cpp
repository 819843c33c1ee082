// Full redraws of a dense model seen whole on a 900 x 680 viewer (paint box 886 x 651), and
// their parts: projection, clearing and lines; plus one drag-over event, which should cost
// no more than its redraw.
//
//   taskset -c 3 build/release/bench/bench_redraw --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true   (one command line)
//
// The model is a latitude-longitude sphere split into triangles, vertices numbered row by
// row, every triangle's three edges added and de-duplicated through the store as a load
// does; the arguments are the distinct edge counts aimed at.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "geometry/ModelStore.h"
#include "platform/ViewerSurface.h"
#include "shell/ProgramState.h"
#include "shell/Settings.h"
#include "view/Navigation.h"
#include "view/View.h"

namespace {

THeadlessSurface Surface(900, 680);
int64_t LoadedEdgeTarget = -1;

// Loads the sphere with about `edges` distinct edges (3 per vertex) unless it is loaded.
void LoadSphere(int64_t edges) {
  if (LoadedEdgeTarget == edges) return;
  ResetProgramState();
  ScaleFactor = 1;
  DilationRate = 0.3f;
  ViewerSurface = &Surface;
  const int rows = static_cast<int>(std::lround(std::sqrt(edges / 6.0)));
  const int columns = 2 * rows;
  constexpr double kPi = 3.14159265358979323846;
  for (int i = 0; i < rows; ++i) {
    const double latitude = kPi * (i + 0.5) / rows - kPi / 2;
    for (int j = 0; j < columns; ++j) {
      const double longitude = 2 * kPi * j / columns;
      AddVertex(static_cast<float>(std::cos(latitude) * std::cos(longitude)),
                static_cast<float>(std::sin(latitude)),
                static_cast<float>(std::cos(latitude) * std::sin(longitude)));
    }
  }
  auto at = [columns](int i, int j) { return i * columns + (j % columns); };
  for (int i = 0; i + 1 < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const int a = at(i, j), b = at(i, j + 1), c = at(i + 1, j), d = at(i + 1, j + 1);
      AddEdge(a, b), AddEdge(b, d), AddEdge(d, a);
      AddEdge(a, d), AddEdge(d, c), AddEdge(c, a);
    }
  }
  ComputeBounds();
  RemoveDuplicateEdges();
  ResetDiagonal(ModelMatrix);
  RotateAboutX(ModelMatrix, 20);
  RotateAboutY(ModelMatrix, 20);
  FitToWindow();
  Redraw();
  LoadedEdgeTarget = edges;
}

// Pixels the edges cover before clipping, per edge: the work the line loop does.
double PixelsPerEdge() {
  int64_t pixels = 0;
  for (int64_t e = 0; e < EdgeCount; ++e) {
    int32_t a, b;
    SplitEdgeKey(Edges[e], a, b);
    const int64_t dx = std::llabs(int64_t{Projected[3 * b]} - Projected[3 * a]);
    const int64_t dy = std::llabs(int64_t{Projected[3 * b + 1]} - Projected[3 * a + 1]);
    pixels += dx > dy ? dx : dy;
  }
  return EdgeCount > 0 ? static_cast<double>(pixels) / EdgeCount : 0;
}

void Count(benchmark::State& state) {
  state.counters["px_per_edge"] = PixelsPerEdge();
  state.counters["edges"] = EdgeCount;
  state.counters["vertices"] = VertexCount;
  state.counters["ns_per_edge"] = benchmark::Counter(
      static_cast<double>(EdgeCount),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// View matrix, clear, projection of every vertex, every edge drawn.
void BM_Redraw(benchmark::State& state) {
  LoadSphere(state.range(0));
  for (auto _ : state) {
    Redraw();
    benchmark::DoNotOptimize(Surface.PaintBoxCanvas().Pixels().data());
  }
  Count(state);
}

void BM_Projection(benchmark::State& state) {
  LoadSphere(state.range(0));
  for (auto _ : state) {
    ProjectionValid = false;
    EnsureProjection();
    benchmark::DoNotOptimize(Projected.Data());
  }
  Count(state);
}

void BM_Clear(benchmark::State& state) {
  LoadSphere(state.range(0));
  for (auto _ : state) {
    Surface.RepaintPaintBox();
    benchmark::DoNotOptimize(Surface.PaintBoxCanvas().Pixels().data());
  }
  Count(state);
}

// The lines alone: the projection stays valid, so the pass only draws.
void BM_Lines(benchmark::State& state) {
  LoadSphere(state.range(0));
  Redraw();
  for (auto _ : state) {
    DrawWireframe();
    benchmark::DoNotOptimize(Surface.PaintBoxCanvas().Pixels().data());
  }
  Count(state);
}

// One drag-over event: a small turn and its full redraw.
void BM_DragOver(benchmark::State& state) {
  LoadSphere(state.range(0));
  int32_t step = 0;
  for (auto _ : state) {
    PaintBox1DragOver(400 + (step & 1), 300);
    ++step;
  }
  Count(state);
}

void Register() {
  for (int64_t edges : {50000, 1000000, 3000000}) {
    for (auto* bench : {benchmark::RegisterBenchmark("BM_Redraw", BM_Redraw),
                        benchmark::RegisterBenchmark("BM_Projection", BM_Projection),
                        benchmark::RegisterBenchmark("BM_Clear", BM_Clear),
                        benchmark::RegisterBenchmark("BM_Lines", BM_Lines),
                        benchmark::RegisterBenchmark("BM_DragOver", BM_DragOver)}) {
      bench->Arg(edges)->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
