// Full redraws of a dense model seen whole on a 900 x 680 viewer (paint box 886 x 651), and
// their parts: projection, clearing and lines; plus one drag-over event, which should cost
// no more than its redraw.
//
//   taskset -c 3 build/release/bench/bench_redraw --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true   (one command line)
//
// Two dense models, vertices numbered row by row and every triangle's three edges added and
// de-duplicated through the store as a load does: a latitude-longitude sphere split into
// triangles (its front and back overlap on the screen, and each latitude row crosses the
// picture on an ellipse), and a wavy height field seen from its initial orientation (rows
// of the grid cross the picture in bands, like a scan or a terrain). The argument is the
// distinct edge count aimed at.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "geometry/EdgeSort.h"
#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "platform/ViewerSurface.h"
#include "shell/ProgramState.h"
#include "view/ModelView.h"
#include "view/Navigation.h"
#include "view/View.h"

namespace {

enum TModel { kSphere, kGrid };

THeadlessSurface Surface(900, 680);
int64_t LoadedModel = -1;

void AddTriangle(int a, int b, int c) {
  AddEdge(a, b), AddEdge(b, c), AddEdge(c, a);
  const int32_t corners[3] = {a, b, c};
  AddFace(corners, 3);  // the views' faces (kept for every model: see-through never reads them)
}

// Loads the model with about `edges` distinct edges (3 per vertex) unless it is loaded.
void LoadModel(TModel model, int64_t edges) {
  if (LoadedModel == edges * 2 + model) return;
  ResetProgramState();
  ViewerSurface = &Surface;
  KeepFaces = true;
  StartFaces();
  constexpr double kPi = 3.14159265358979323846;
  if (model == kSphere) {
    const int rows = static_cast<int>(std::lround(std::sqrt(edges / 6.0)));
    const int columns = 2 * rows;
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
        AddTriangle(at(i, j), at(i, j + 1), at(i + 1, j + 1));
        AddTriangle(at(i, j), at(i + 1, j + 1), at(i + 1, j));
      }
    }
  } else {
    const int n = static_cast<int>(std::lround(std::sqrt(edges / 3.0)));
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const double x = 2.0 * i / (n - 1) - 1, y = 2.0 * j / (n - 1) - 1;
        AddVertex(static_cast<float>(x), static_cast<float>(y),
                  static_cast<float>(0.25 * std::sin(6 * x) * std::cos(6 * y)));
      }
    }
    for (int j = 0; j + 1 < n; ++j) {
      for (int i = 0; i + 1 < n; ++i) {
        const int a = j * n + i;
        AddTriangle(a, a + 1, a + n + 1);
        AddTriangle(a, a + n + 1, a + n);
      }
    }
  }
  ComputeBounds();
  RemoveDuplicateEdges();
  FinishFaces();
  ResetDiagonal(ModelMatrix);
  TurnToFirstOrientation(ModelMatrix);
  FitToWindow(1);
  Redraw();
  LoadedModel = edges * 2 + model;
}

// Pixels the edges cover before clipping, per edge: the work the line loop does; and the
// share of edges longer than 2 pixels (the ones the short-line table does not draw).
double PixelsPerEdge(double* longShare = nullptr) {
  int64_t pixels = 0;
  int64_t longLines = 0;
  for (int64_t e = 0; e < EdgeCount; ++e) {
    int32_t a, b;
    SplitEdgeKey(Edges[e], a, b);
    const int64_t dx = std::llabs(int64_t{Projected[3 * b]} - Projected[3 * a]);
    const int64_t dy = std::llabs(int64_t{Projected[3 * b + 1]} - Projected[3 * a + 1]);
    pixels += dx > dy ? dx : dy;
    longLines += (dx > 2) | (dy > 2);
  }
  if (longShare != nullptr)
    *longShare = EdgeCount > 0 ? static_cast<double>(longLines) / EdgeCount : 0;
  return EdgeCount > 0 ? static_cast<double>(pixels) / EdgeCount : 0;
}

// Pen colour changes per edge in one drawing pass.
double PenSetsPerEdge() {
  const int64_t before = Surface.PaintBoxCanvas().PenColorSets();
  DrawWireframe();
  const int64_t sets = Surface.PaintBoxCanvas().PenColorSets() - before;
  return EdgeCount > 0 ? static_cast<double>(sets) / EdgeCount : 0;
}

void Count(benchmark::State& state) {
  double longShare = 0;
  state.counters["px_per_edge"] = PixelsPerEdge(&longShare);
  state.counters["long_share"] = longShare;
  state.counters["pen_sets_per_edge"] = PenSetsPerEdge();
  state.counters["edges"] = EdgeCount;
  state.counters["vertices"] = VertexCount;
  state.counters["ns_per_edge"] = benchmark::Counter(
      static_cast<double>(EdgeCount),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// View matrix, clear, projection of every vertex, every edge drawn.
void BM_Redraw(benchmark::State& state) {
  LoadModel(static_cast<TModel>(state.range(0)), state.range(1));
  for (auto _ : state) {
    Redraw();
    benchmark::DoNotOptimize(Surface.PaintBoxCanvas().Pixels().data());
  }
  Count(state);
}

void BM_Projection(benchmark::State& state) {
  LoadModel(static_cast<TModel>(state.range(0)), state.range(1));
  for (auto _ : state) {
    ProjectionValid = false;
    EnsureProjection();
    benchmark::DoNotOptimize(Projected.Data());
  }
  Count(state);
}

void BM_Clear(benchmark::State& state) {
  LoadModel(static_cast<TModel>(state.range(0)), state.range(1));
  for (auto _ : state) {
    Surface.RepaintPaintBox();
    benchmark::DoNotOptimize(Surface.PaintBoxCanvas().Pixels().data());
  }
  Count(state);
}

// The lines alone: the projection stays valid, so the pass only draws.
void BM_Lines(benchmark::State& state) {
  LoadModel(static_cast<TModel>(state.range(0)), state.range(1));
  Redraw();
  for (auto _ : state) {
    DrawWireframe();
    benchmark::DoNotOptimize(Surface.PaintBoxCanvas().Pixels().data());
  }
  Count(state);
}

// A full redraw in a view that shows the shape (the third argument: 1 hidden lines, 2 shaded,
// 3 shaded with edges), beside BM_Redraw's see-through one.
void BM_ViewRedraw(benchmark::State& state) {
  LoadModel(static_cast<TModel>(state.range(0)), state.range(1));
  ModelView = static_cast<TModelView>(state.range(2));
  for (auto _ : state) {
    Redraw();
    benchmark::DoNotOptimize(Surface.PaintBoxCanvas().Pixels().data());
  }
  ModelView = TModelView::SeeThrough;
  Count(state);
  state.counters["faces"] = static_cast<double>(FaceCount);
}

// One drag-over event in a view that shows the shape (third argument as BM_ViewRedraw's).
void BM_ViewDragOver(benchmark::State& state) {
  LoadModel(static_cast<TModel>(state.range(0)), state.range(1));
  ModelView = static_cast<TModelView>(state.range(2));
  int32_t step = 0;
  for (auto _ : state) {
    PaintBox1DragOver(400 + (step & 1), 300);
    ++step;
  }
  ModelView = TModelView::SeeThrough;
  Count(state);
}

// One drag-over event: a small turn and its full redraw.
void BM_DragOver(benchmark::State& state) {
  LoadModel(static_cast<TModel>(state.range(0)), state.range(1));
  int32_t step = 0;
  for (auto _ : state) {
    PaintBox1DragOver(400 + (step & 1), 300);
    ++step;
  }
  Count(state);
}

// Grouped by model, so each model is built once: BM_Redraw/<model>/<edges>, model 0 the
// sphere, 1 the height field; BM_ViewRedraw/<model>/<edges>/<view> from a million edges.
// The drag-over handler's own work (the angles, two rotations, the composition, and the
// fixed part of Redraw) on a 900 x 680 viewer with a one-pixel paint box and no model.
class TTinySurface : public TViewerSurface {
 public:
  int OuterWidth() const override { return 900; }
  int OuterHeight() const override { return 680; }
  TRasterCanvas& PaintBoxCanvas() override { return canvas_; }
  void RepaintPaintBox() override { canvas_.FillWhite(); }

 private:
  TRasterCanvas canvas_{1, 1};
};

void BM_DragOverWithoutModel(benchmark::State& state) {
  ResetProgramState();
  LoadedModel = -1;
  TTinySurface tiny;
  ViewerSurface = &tiny;
  ResetDiagonal(ModelMatrix);
  TurnToFirstOrientation(ModelMatrix);
  ZoomScale = FitScale = ZoomRatio = 1;
  int32_t step = 0;
  for (auto _ : state) {
    PaintBox1DragOver(400 + (step & 1), 300);
    ++step;
  }
  ViewerSurface = &Surface;
  state.counters["ns_per_event"] = benchmark::Counter(
      1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Register() {
  for (int64_t model : {kSphere, kGrid}) {
    for (int64_t edges : {50000, 250000, 1000000, 3000000}) {
      for (auto* bench : {benchmark::RegisterBenchmark("BM_Redraw", BM_Redraw),
                          benchmark::RegisterBenchmark("BM_Projection", BM_Projection),
                          benchmark::RegisterBenchmark("BM_Clear", BM_Clear),
                          benchmark::RegisterBenchmark("BM_Lines", BM_Lines),
                          benchmark::RegisterBenchmark("BM_DragOver", BM_DragOver)}) {
        bench->Args({model, edges})->Unit(benchmark::kMillisecond);
      }
      if (edges < 1000000) continue;
      for (int64_t view : {1, 2, 3}) {
        for (auto* bench : {benchmark::RegisterBenchmark("BM_ViewRedraw", BM_ViewRedraw),
                            benchmark::RegisterBenchmark("BM_ViewDragOver", BM_ViewDragOver)}) {
          bench->Args({model, edges, view})->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
  benchmark::RegisterBenchmark("BM_DragOverWithoutModel", BM_DragOverWithoutModel);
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
