// Redraws on several threads against the one-thread pass: the projection by vertex blocks and
// the lines by chunks of the table on layers must leave exactly what one thread leaves, for
// every thread count.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ViewTestSupport.h"
#include "geometry/AffineMatrix.h"
#include "geometry/ModelStore.h"
#include "platform/Messages.h"
#include "platform/ThreadPool.h"
#include "view/LayerPass.h"
#include "view/View.h"

namespace {

// Everything a redraw leaves that anyone can see.
struct TRedrawOutcome {
  std::string Fault;
  std::vector<TColor> Pixels;
  std::vector<int32_t> Projected;
  bool ProjectionValid = false;
  TColor PenColor = 0;
  int64_t PenColorSets = 0;
  TBrushStyle BrushStyle = TBrushStyle::Solid;
  int32_t PenX = 0;
  int32_t PenY = 0;
};

bool operator==(const TRedrawOutcome& a, const TRedrawOutcome& b) {
  return a.Fault == b.Fault && a.Pixels == b.Pixels && a.Projected == b.Projected &&
         a.ProjectionValid == b.ProjectionValid && a.PenColor == b.PenColor &&
         a.PenColorSets == b.PenColorSets && a.BrushStyle == b.BrushStyle && a.PenX == b.PenX &&
         a.PenY == b.PenY;
}

// A model that reaches every case the passes treat differently: random walks of short
// steps (lines of 0 to 3 pixels), long lines between random
// vertices, vertices at and beyond the paint box's borders, depths far outside the usual
// range; its vertex numbers start at an offset, putting its keys in the 16-bit layout, the
// wide one or both.
void StoreWalks(int firstVertex, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::array<float, 3>> vertices(static_cast<size_t>(firstVertex), {0, 0, 0});
  std::vector<std::pair<int, int>> edges;
  // At a zoom of 1 on a 900 pixel wide viewer, depths 0 to 8 lie at z from -450 to 0: the
  // walks' lines take every grey, and neighbouring lines mostly differ.
  std::uniform_real_distribution<float> start(-480, 480), step(-2.2f, 2.2f), depth(-450, 0);
  for (int walk = 0; walk < 160; ++walk) {
    // Half of the walks crowd the middle, so that lines of different greys cross there.
    const float spread = walk % 2 == 0 ? 1.0f : 0.3f;
    float x = start(random) * spread, y = start(random) * 0.75f * spread, z = depth(random);
    for (int i = 0; i < 120; ++i) {
      vertices.push_back({x, y, z});
      const int last = static_cast<int>(vertices.size()) - 1;
      if (i > 0) edges.emplace_back(last - 1, last);
      if (i > 1 && i % 3 == 0) edges.emplace_back(last - 2, last);
      // A quarter of the walks keep their depth, for runs of lines in one grey.
      x += step(random), y += step(random), z += walk % 4 == 1 ? 0 : 20 * step(random);
      if (walk % 10 == 0) z += 2000 * step(random);  // some far outside the depth range
    }
  }
  std::uniform_int_distribution<int> anyVertex(firstVertex, static_cast<int>(vertices.size()) - 1);
  for (int i = 0; i < 400; ++i) edges.emplace_back(anyVertex(random), anyVertex(random));
  vertices.push_back({-1000, -1000, 0});  // fixes the bounds' centre near the origin
  vertices.push_back({1000, 1000, 0});
  StoreModel(vertices, edges);
}

// Keys that name vertices not stored, among the real ones.
void AddMissingVertexKeys() {
  std::vector<TEdgeKey> keys;
  for (int64_t e = 0; e < EdgeCount; ++e) {
    if (e % 700 == 350) {
      keys.push_back(MakeEdgeKey(3, VertexCount));
      keys.push_back(MakeEdgeKey(VertexCount + 70000, VertexCount + 70001));
    }
    keys.push_back(Edges[e]);
  }
  Edges.Resize(static_cast<int64_t>(keys.size()));
  for (size_t e = 0; e < keys.size(); ++e) Edges[static_cast<int64_t>(e)] = keys[e];
  EdgeCount = static_cast<int32_t>(keys.size());
}

struct TParallelCase {
  const char* Name;
  int OuterWidth;
  int OuterHeight;
  int FirstVertex;
  bool MissingVertexKeys;
  float Zoom;
  int64_t ChunkEdges;  // 1: the most chunks a pass takes
};

class ParallelDrawTest : public ViewTest, public ::testing::WithParamInterface<TParallelCase> {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    const TParallelCase& c = GetParam();
    surface_.SetOuterSize(c.OuterWidth, c.OuterHeight);
    // Every pass with more than one thread takes the parallel roads, however small.
    ParallelDrawThresholds.EdgesPerThread = 1;
    ParallelDrawThresholds.ChunkEdges = c.ChunkEdges;
    ParallelDrawThresholds.ProjectionVertices = 0;
  }

  // A redraw at the given thread count, after the picture and pen state of `before`.
  TRedrawOutcome RedrawAt(int threads, const std::vector<TColor>& before) {
    SetThreadCount(threads);
    TRasterCanvas& canvas = surface_.PaintBoxCanvas();
    canvas.Pixels() = before;
    canvas.MoveTo(5, 7);
    canvas.SetPenColor(kBlack);
    canvas.SetBrushStyle(TBrushStyle::Solid);
    const int64_t setsBefore = canvas.PenColorSets();
    TRedrawOutcome outcome;
    outcome.Fault = FaultOf(Redraw);
    outcome.Pixels = canvas.Pixels();
    outcome.Projected = ProjectedValues();
    outcome.ProjectionValid = ProjectionValid;
    outcome.PenColor = canvas.PenColor();
    outcome.PenColorSets = canvas.PenColorSets() - setsBefore;
    outcome.BrushStyle = canvas.BrushStyle();
    outcome.PenX = canvas.PenX();
    outcome.PenY = canvas.PenY();
    return outcome;
  }

  // The outcome at 1 thread, then the same at 2, 3 and 8, all from the same projection
  // left behind (a fault leaves part of it).
  void ExpectSameAtEveryCount() {
    const std::vector<TColor> before = surface_.PaintBoxCanvas().Pixels();
    const std::vector<int32_t> projectedBefore(Projected.Data(),
                                               Projected.Data() + Projected.Size());
    const TRedrawOutcome single = RedrawAt(1, before);
    for (int threads : {2, 3, 8}) {
      std::copy(projectedBefore.begin(), projectedBefore.end(), Projected.Data());
      const int64_t layerPasses = LayerPassCount;
      const TRedrawOutcome parallel = RedrawAt(threads, before);
      EXPECT_TRUE(parallel == single) << threads << " threads";
      if (single.Fault.empty() && EdgeCount > 0) {
        EXPECT_GT(LayerPassCount, layerPasses) << threads << " threads drew in one run";
      }
    }
  }
};

TEST_P(ParallelDrawTest, SameEachCount) {
  const TParallelCase& c = GetParam();
  SetIdentity(ModelMatrix);
  StoreWalks(c.FirstVertex, 11);
  if (c.MissingVertexKeys) AddMissingVertexKeys();
  ZoomScale = c.Zoom;
  Redraw();  // an earlier picture and projection for the next redraw to replace
  RotateAboutX(ModelMatrix, 15);
  ExpectSameAtEveryCount();
}

// Passes in a row, each after a turn, some on a resized viewer and at another thread count:
// each leaves the one-thread outcome, so nothing a layer held from the pass before shows.
TEST_P(ParallelDrawTest, PassesInARow) {
  const TParallelCase& c = GetParam();
  SetIdentity(ModelMatrix);
  StoreWalks(c.FirstVertex, 7);
  if (c.MissingVertexKeys) AddMissingVertexKeys();
  ZoomScale = c.Zoom;
  struct TStep {
    int Threads;
    int OuterWidth;
    int OuterHeight;
  };
  const TStep steps[] = {{8, c.OuterWidth, c.OuterHeight},
                         {8, c.OuterWidth, c.OuterHeight},
                         {3, c.OuterWidth - 7, c.OuterHeight - 5},
                         {8, c.OuterWidth + 40, c.OuterHeight + 30},
                         {2, c.OuterWidth, c.OuterHeight}};
  for (const TStep& step : steps) {
    RotateAboutY(ModelMatrix, 25);
    surface_.SetOuterSize(step.OuterWidth, step.OuterHeight);
    const std::vector<TColor> before = Canvas().Pixels();
    const TRedrawOutcome single = RedrawAt(1, before);
    const TRedrawOutcome parallel = RedrawAt(step.Threads, before);
    EXPECT_TRUE(parallel == single)
        << step.Threads << " threads on " << step.OuterWidth << " x " << step.OuterHeight;
  }
}

// A vertex that is not a number stops the projection; every count leaves the state the
// single road leaves (the values above it written, those below it from the pass before).
TEST_P(ParallelDrawTest, FaultedPass) {
  const TParallelCase& c = GetParam();
  SetIdentity(ModelMatrix);
  StoreWalks(c.FirstVertex, 5);
  ZoomScale = c.Zoom;
  Redraw();
  ModelMatrix.M[3] += 3;
  Vertices[3 * int64_t{VertexCount / 3} + 1] = std::numeric_limits<float>::quiet_NaN();
  ExpectSameAtEveryCount();
}

const TParallelCase kParallelCases[] = {
    {"Narrow", 900, 680, 0, false, 1, 1},
    // One chunk a run.
    {"NarrowInFewChunks", 900, 680, 0, false, 1, 1 << 20},
    {"NarrowWithMissingVertices", 900, 680, 0, true, 1, 4000},
    {"MixedLayouts", 900, 680, 63000, false, 1, 1},
    {"WideWithMissingVertices", 900, 680, 70000, true, 1, 1000},
    // Zoomed in: most lines long, many off the paint box.
    {"ZoomedIn", 900, 680, 0, false, 6, 1},
    // A paint box of few rows, and one too small for inner vertices.
    {"FewRows", 300, 36, 0, false, 1, 1},
    {"TinyBox", 18, 32, 0, true, 0.05f, 1},
};

INSTANTIATE_TEST_SUITE_P(Models, ParallelDrawTest, ::testing::ValuesIn(kParallelCases),
                         [](const ::testing::TestParamInfo<TParallelCase>& param) {
                           return std::string(param.param.Name);
                         });

}  // namespace
