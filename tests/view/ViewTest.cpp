#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>

#include "platform/Messages.h"
#include "tests/PathWatch.h"
#include "tests/view/ViewTestSupport.h"
#include "view/View.h"

namespace {

TEST(ShadePalette, SixteenGreysFromLightToBlack) {
  const int expected[16] = {170, 169, 168, 165, 161, 156, 149, 140,
                            129, 117, 103, 86,  68,  47,  24,  0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ShadePalette[i], GreyColor(expected[i])) << i;
}

// The unit cube on a 900 x 680 viewer: fit, projection, depth sums and greys, the picture.
TEST_F(ViewTest, UnitCubeAt900By680) {
  InitialOrientation();
  StoreCube();
  FitToWindow(1);
  EXPECT_EQ(ZoomScale, 476.0f);
  EXPECT_EQ(FitScale, 476.0f);
  EXPECT_EQ(ZoomRatio, 1.0f);

  const int64_t penSetsBefore = Canvas().PenColorSets();
  Redraw();
  EXPECT_TRUE(ProjectionValid);
  const std::vector<int32_t> expectedProjection = {
      177, 645, 7,  624, 645, 4,  569, 197, 1, 122, 197, 4,   // P1 .. P4
      330, 482, 14, 777, 482, 11, 722, 34,  8, 275, 34,  11,  // P5 .. P8
  };
  EXPECT_EQ(ProjectedValues(), expectedProjection);

  // Edges in drawing (key) order with their depth sums and greys.
  struct Edge {
    int a, b, depthSum, grey;
  };
  const Edge edges[] = {{0, 1, 11, 86}, {0, 3, 11, 86}, {0, 4, 21, 0},  {1, 2, 5, 156},
                        {1, 5, 15, 0},  {2, 3, 5, 156}, {2, 6, 9, 117}, {3, 7, 15, 0},
                        {4, 5, 25, 0},  {4, 7, 25, 0},  {5, 6, 19, 0},  {6, 7, 19, 0}};
  ASSERT_EQ(EdgeCount, 12);
  TRasterCanvas expected(886, 651);
  for (int e = 0; e < 12; ++e) {
    const Edge& edge = edges[e];
    int32_t a, b;
    SplitEdgeKey(Edges[e], a, b);
    EXPECT_EQ(a, edge.a);
    EXPECT_EQ(b, edge.b);
    EXPECT_EQ(expectedProjection[3 * a + 2] + expectedProjection[3 * b + 2], edge.depthSum);
    expected.SetPenColor(GreyColor(edge.grey));
    expected.MoveTo(expectedProjection[3 * a], expectedProjection[3 * a + 1]);
    expected.LineTo(expectedProjection[3 * b], expectedProjection[3 * b + 1]);
  }
  EXPECT_TRUE(Canvas().Pixels() == expected.Pixels()) << "the picture differs";

  // A few pixels by hand: starts are set, ends are not, later lines overdraw earlier ones.
  EXPECT_EQ(Canvas().Pixel(400, 645), GreyColor(86));   // inside P1-P2
  EXPECT_EQ(Canvas().Pixel(300, 197), GreyColor(156));  // inside P3-P4
  EXPECT_EQ(Canvas().Pixel(569, 197), GreyColor(117));  // P3, start of P3-P7, drawn last there
  EXPECT_EQ(Canvas().Pixel(177, 645), GreyColor(0));    // P1, start of P1-P5
  EXPECT_EQ(Canvas().Pixel(275, 34), kWhite);           // P8 ends three lines and starts none
  EXPECT_EQ(Canvas().Pixel(276, 34), GreyColor(0));     // P7-P8 up to its end
  // The pen changes at 11, 15, 5, 15, 5, 9, 15 only.
  EXPECT_EQ(Canvas().PenColorSets() - penSetsBefore, 7);
  EXPECT_EQ(Canvas().BrushStyle(), TBrushStyle::Clear);
}

TEST_F(ViewTest, DepthIndexIsTheClampedSumFirstEdgeAlwaysSetsThePen) {
  SetIdentity(ModelMatrix);
  // At ZoomScale W / 16 one model unit along z is one depth unit.
  // Vertices 0, 1 at depth 8 - 20; vertex 2 at depth 8 + 20; 3, 4 at depth 8.
  StoreModel({{0, 0, -20}, {0.1f, 0, -20}, {0, 0, 20}, {-1, 1, 0}, {1, 1, 0}}, {{0, 1}, {3, 4}});
  ZoomScale = 900.0f / 16;
  surface_.PaintBoxCanvas().SetPenColor(kBlack);
  Redraw();
  EXPECT_EQ(ProjectedValues()[2], -12);
  // Sum -24 gives index 0, grey 170, although it is the first edge and the pen was black.
  EXPECT_EQ(ProjectedValues()[0], 450);
  EXPECT_EQ(ProjectedValues()[1], 368);
  EXPECT_EQ(Canvas().Pixel(450, 368), GreyColor(170));
  EXPECT_EQ(Canvas().Pixel(454, 368), GreyColor(170));
  // Two ends of depth 8 sum to 16: index 15, black, not the grey of their mean.
  EXPECT_EQ(ProjectedValues()[11], 8);
  EXPECT_EQ(ProjectedValues()[14], 8);
  const int32_t x3 = ProjectedValues()[9];
  const int32_t y3 = ProjectedValues()[10];
  EXPECT_EQ(Canvas().Pixel(x3, y3), GreyColor(0));
}

TEST_F(ViewTest, PenIsSetOnlyWhereTheDepthIndexChanges) {
  SetIdentity(ModelMatrix);
  // Depths: vertices 0-2 at -12, vertices 3-5 at 28 (ZoomScale W / 16, centre z 0).
  StoreModel({{0, 0, -20}, {1, 0, -20}, {2, 0, -20}, {0, 1, 20}, {1, 1, 20}, {2, 1, 20}},
             {{0, 1}, {0, 3}, {1, 2}, {3, 4}, {4, 5}});
  ZoomScale = 900.0f / 16;
  const int64_t before = Canvas().PenColorSets();
  Redraw();
  // Indices in drawing order 0, 15, 0, 15, 15: four changes for five edges.
  EXPECT_EQ(Canvas().PenColorSets() - before, 4);
  Redraw();  // every pass sets the pen for its first edge again
  EXPECT_EQ(Canvas().PenColorSets() - before, 8);
}

TEST_F(ViewTest, EmptyStoresClearAndDrawNothing) {
  // Before any load, with all view state 0: no fault, the paint box is cleared.
  surface_.PaintBoxCanvas().Pixels()[0] = kBlack;
  Redraw();
  EXPECT_EQ(surface_.RepaintCount(), 1);
  EXPECT_EQ(Canvas().Pixel(0, 0), kWhite);
  EXPECT_FALSE(Projected.HasStorage());

  // Vertices without edges: projected, nothing drawn.
  InitialOrientation();
  StoreModel({kCube.begin(), kCube.end()}, {});
  FitToWindow(1);
  Redraw();
  EXPECT_TRUE(ProjectionValid);
  EXPECT_EQ(Projected.Size(), 6 * 8);
  EXPECT_EQ(ProjectedValues()[0], 177);
  EXPECT_EQ(Canvas().Pixels(), std::vector<TColor>(886 * 651, kWhite));
}

TEST_F(ViewTest, ZeroZoomScalePutsAllAtTheCentreAndDrawsNothing) {
  InitialOrientation();
  StoreCube();
  Redraw();  // ZoomScale still 0, as after a failed fit
  for (int v = 0; v < 8; ++v) {
    EXPECT_EQ(ProjectedValues()[3 * v], 450);
    EXPECT_EQ(ProjectedValues()[3 * v + 1], 340);
    EXPECT_EQ(ProjectedValues()[3 * v + 2], 8);
  }
  EXPECT_EQ(Canvas().Pixels(), std::vector<TColor>(886 * 651, kWhite));
}

// A viewer whose paint box has a size of its own, whatever its outer size.
class TOtherFrameSurface : public TViewerSurface {
 public:
  TOtherFrameSurface(int outerWidth, int outerHeight, int boxWidth, int boxHeight)
      : outerWidth_(outerWidth), outerHeight_(outerHeight), canvas_(boxWidth, boxHeight) {}
  int OuterWidth() const override { return outerWidth_; }
  int OuterHeight() const override { return outerHeight_; }
  TRasterCanvas& PaintBoxCanvas() override { return canvas_; }
  void RepaintPaintBox() override { canvas_.FillWhite(); }

 private:
  int outerWidth_, outerHeight_;
  TRasterCanvas canvas_;
};

TEST_F(ViewTest, OnlyTheOuterSizeCounts) {
  LoadCube();
  const std::vector<int32_t> headless = ProjectedValues();
  TOtherFrameSurface other(900, 680, 500, 300);
  ViewerSurface = &other;
  FitToWindow(1);
  Redraw();
  EXPECT_EQ(ProjectedValues(), headless);
  // The lines are clipped to the smaller paint box: P1-P2 at y 645 is off it.
  EXPECT_EQ(other.PaintBoxCanvas().Pixel(300, 197), GreyColor(156));
}

TEST_F(ViewTest, OddWidthCentresOnAHalfPixel) {
  SetIdentity(ModelMatrix);
  StoreModel({{-1, -1, -1}, {1, 1, 1}}, {{0, 1}});
  surface_.SetOuterSize(901, 681);
  FitToWindow(1);
  Redraw();
  EXPECT_EQ(ViewMatrix[3], 450.5f);
  EXPECT_EQ(ViewMatrix[7], 340.5f);
  EXPECT_EQ(ViewMatrix[11], 8.0f);
}

TEST_F(ViewTest, ResizeKeepsTheZoomAndMovesTheCentre) {
  SetIdentity(ModelMatrix);
  StoreModel({{-1, -1, -1}, {1, 1, 1}, {0, 0, 0}}, {{0, 1}});
  FitToWindow(1);
  Redraw();
  const float zoom = ZoomScale;
  EXPECT_EQ(ProjectedValues()[2], static_cast<int32_t>(std::floor(-16.0 * zoom / 900 + 8)));
  surface_.SetOuterSize(1800, 680);
  Redraw();
  EXPECT_EQ(ZoomScale, zoom);
  // The centre vertex moves to the new (W / 2, H / 2); depths come closer to 8.
  EXPECT_EQ(ProjectedValues()[6], 900);
  EXPECT_EQ(ProjectedValues()[7], 340);
  EXPECT_EQ(ProjectedValues()[8], 8);
  EXPECT_EQ(ProjectedValues()[2], static_cast<int32_t>(std::floor(-16.0 * zoom / 1800 + 8)));
  EXPECT_FLOAT_EQ(ViewMatrix[10], 16 * zoom / 1800);
}

TEST_F(ViewTest, NegativeScaleTurnsThePictureAndReversesTheGreys) {
  LoadCube();
  const std::vector<int32_t> upright = ProjectedValues();
  FitToWindow(-1);
  EXPECT_EQ(ZoomScale, -476.0f);
  EXPECT_EQ(ZoomRatio, 1.0f);
  Redraw();
  const std::vector<int32_t> turned = ProjectedValues();
  for (int v = 0; v < 8; ++v) {
    // Floor(-s + c) is 2c - 1 - Floor(s + c) unless s is whole.
    EXPECT_GE(turned[3 * v] + upright[3 * v], 899) << v;
    EXPECT_LE(turned[3 * v] + upright[3 * v], 900) << v;
    EXPECT_GE(turned[3 * v + 1] + upright[3 * v + 1], 679) << v;
    EXPECT_LE(turned[3 * v + 1] + upright[3 * v + 1], 680) << v;
    EXPECT_GE(turned[3 * v + 2] + upright[3 * v + 2], 15) << v;
    EXPECT_LE(turned[3 * v + 2] + upright[3 * v + 2], 16) << v;
  }
}

TEST_F(ViewTest, FitFaultsKeepWhatTheyShould) {
  struct Case {
    const char* name;
    std::vector<std::array<float, 3>> vertices;
    int width;
    float scaleFactor;
    std::string fault;
    float zoomAfter, fitAfter, ratioAfter;
  };
  const Case cases[] = {
      {"no vertex", {}, 900, 1, std::string(kFloatingPointDivisionByZero), 5, 6, 7},
      {"one point",
       {{2, 2, 2}, {2, 2, 2}},
       900,
       1,
       std::string(kFloatingPointDivisionByZero),
       5,
       6,
       7},
      {"0 / 0", {{2, 2, 2}}, 0, 1, std::string(kInvalidFloatingPointOperation), 5, 6, 7},
      {"scale factor 0",
       {{0, 0, 0}, {1, 1, 1}},
       900,
       0,
       std::string(kInvalidFloatingPointOperation),
       0,
       0,
       7},
  };
  for (const Case& c : cases) {
    ResetViewLayer();
    StoreModel(c.vertices, {});
    surface_.SetOuterSize(c.width, 680);
    ZoomScale = 5, FitScale = 6, ZoomRatio = 7;
    EXPECT_EQ(FaultOf([&] { FitToWindow(c.scaleFactor); }), c.fault) << c.name;
    EXPECT_EQ(ZoomScale, c.zoomAfter) << c.name;
    EXPECT_EQ(FitScale, c.fitAfter) << c.name;
    EXPECT_EQ(ZoomRatio, c.ratioAfter) << c.name;
  }
}

TEST_F(ViewTest, MatrixOverflowKeepsThePreviousPicture) {
  LoadCube();
  const std::vector<TColor> picture = Canvas().Pixels();
  const int repaints = surface_.RepaintCount();
  ModelMatrix[0] = 3e38f;  // times ZoomScale 476 is beyond the single range
  EXPECT_EQ(FaultOf(Redraw), kFloatingPointOverflow);
  EXPECT_EQ(surface_.RepaintCount(), repaints);
  EXPECT_TRUE(Canvas().Pixels() == picture);
}

TEST_F(ViewTest, AProjectionNotANumberEndsThePassAfterTheClear) {
  InitialOrientation();
  StoreModel({{0, 0, 0}, {std::numeric_limits<float>::quiet_NaN(), 0, 0}, {1, 1, 1}}, {{0, 2}});
  FitToWindow(1);
  EXPECT_EQ(FaultOf(Redraw), kInvalidFloatingPointOperation);
  EXPECT_EQ(surface_.RepaintCount(), 1);
  EXPECT_FALSE(ProjectionValid);
  EXPECT_EQ(Canvas().Pixels(), std::vector<TColor>(886 * 651, kWhite));
}

// A pass packs the vertices while it projects them. A value that is not a number in the
// middle of a model of many blocks stops it with the projection's own fault state; the next
// pass, with the vertex repaired, draws every edge right (no word of the failed pass stays).
TEST_F(ViewTest, AFaultInAPackingProjectionLeavesTheNextPassRight) {
  SetIdentity(ModelMatrix);
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::pair<int, int>> edges;
  for (int i = 0; i < 3000; ++i) {
    vertices.push_back({static_cast<float>(i % 60) * 2 - 60, static_cast<float>(i / 60) * 2 - 50,
                        static_cast<float>(i / 600) * 60});
    if (i % 60 > 0) edges.emplace_back(i - 1, i);  // rows of short lines
  }
  StoreModel(vertices, edges);
  ZoomScale = 1;
  Redraw();  // a first picture, whose words a failed pass could leave behind
  constexpr int kBroken = 1700;
  ModelMatrix.M[3] += 3;  // moves every vertex by three pixels
  Vertices[3 * kBroken] = std::numeric_limits<float>::quiet_NaN();
  const std::vector<int32_t> before = ProjectedValues();
  EXPECT_EQ(FaultOf(Redraw), kInvalidFloatingPointOperation);
  EXPECT_FALSE(ProjectionValid);
  // The same fault state as the projection alone leaves.
  std::vector<int32_t> alone = before;
  EXPECT_EQ(FaultOf([&] { TransformVertices(Vertices.Data(), VertexCount, alone.data()); }),
            kInvalidFloatingPointOperation);
  EXPECT_EQ(ProjectedValues(), alone);
  EXPECT_EQ(Canvas().Pixels(), std::vector<TColor>(886 * 651, kWhite));

  Vertices[3 * kBroken] = vertices[kBroken][0];
  // Then fewer vertices: the keys naming the vertices dropped are skipped, whatever the
  // words of the passes before held for them.
  for (const int32_t count : {3000, 2000}) {
    VertexCount = count;
    Redraw();
    TRasterCanvas expected(886, 651);
    const int32_t* p = Projected.Data();
    for (const auto& [a, b] : edges) {
      if (b >= count) continue;
      expected.SetPenColor(
          ShadePalette[std::clamp<int64_t>(int64_t{p[3 * a + 2]} + p[3 * b + 2], 0, 15)]);
      expected.MoveTo(p[3 * a], p[3 * a + 1]);
      expected.LineTo(p[3 * b], p[3 * b + 1]);
    }
    EXPECT_TRUE(Canvas().Pixels() == expected.Pixels()) << "the pictures differ at " << count;
  }
}

TEST_F(ViewTest, KeysNamingMissingVerticesAreSkipped) {
  LoadCube();
  const std::vector<TColor> picture = Canvas().Pixels();
  // Keys that break the store's invariant, before and among the real ones.
  Edges.Resize(EdgeCount + 3);
  for (int64_t e = EdgeCount - 1; e >= 0; --e) Edges[e + 2] = Edges[e];
  Edges[0] = MakeEdgeKey(0, 8);                // vertex 8 is not stored
  Edges[1] = MakeEdgeKey(70000, 70001);        // the wide layout, far beyond the store
  Edges[EdgeCount + 2] = TEdgeKey{INT32_MIN};  // 32768 - 0
  EdgeCount += 3;
  Redraw();
  EXPECT_TRUE(Canvas().Pixels() == picture);
}

TEST_F(ViewTest, EdgesBetweenHighVertexNumbersAreDrawn) {
  SetIdentity(ModelMatrix);
  std::vector<std::array<float, 3>> vertices(70002, {0, 0, 0});
  vertices[70000] = {-1, -1, 0};
  vertices[70001] = {1, 1, 0};
  StoreModel(vertices, {{70001, 70000}});
  ZoomScale = 100;
  Redraw();
  // From vertex 70000 at (350, 440) up to vertex 70001 at (550, 240), excluded.
  EXPECT_EQ(Canvas().Pixel(350, 440), GreyColor(0));
  EXPECT_EQ(Canvas().Pixel(450, 340), GreyColor(0));
  EXPECT_EQ(Canvas().Pixel(550, 240), kWhite);
}

TEST_F(ViewTest, RedrawWithoutAViewerDoesNothing) {
  InitialOrientation();
  StoreCube();
  FitToWindow(1);
  ViewerSurface = nullptr;
  Redraw();
  EXPECT_FALSE(ProjectionValid);
  EXPECT_FALSE(Projected.HasStorage());
}

// A drawing pass against the plainest reference: every edge in table order, its grey from
// the clamped depth sum, MoveTo and LineTo on a canvas of its own. The model mixes what the
// pass treats differently: short and long lines, vertices inside, at and beyond the paint
// box's edges, and depths far outside the usual range. Its vertex numbers start at an
// offset (unused vertices before them), which puts its keys in the 16-bit layout, the wide
// one or both mixed; keys naming missing vertices may be spread among the real ones.
struct TDenseCase {
  int firstVertex;
  bool missingVertexKeys;
};

void PrintTo(const TDenseCase& c, std::ostream* os) {
  *os << "from vertex " << c.firstVertex
      << (c.missingVertexKeys ? ", with keys of missing vertices" : "");
}

class DenseModelTest : public ViewTest, public ::testing::WithParamInterface<TDenseCase> {};

TEST_P(DenseModelTest, Same) {
  SKIP_AVX2_RUN_WITHOUT_AVX2();
  const TPathWatch watch;
  const TDenseCase c = GetParam();
  SetIdentity(ModelMatrix);
  std::mt19937 random(11);
  std::vector<std::array<float, 3>> vertices(c.firstVertex, {0, 0, 0});
  std::vector<std::pair<int, int>> edges;
  // Random walks of small steps (lines of 0 to 3 pixels), some of them across the border.
  std::uniform_real_distribution<float> start(-470, 470), step(-2.2f, 2.2f), depth(-7000, 7000);
  for (int walk = 0; walk < 60; ++walk) {
    float x = start(random), y = start(random) * 0.75f, z = depth(random);
    for (int i = 0; i < 80; ++i) {
      vertices.push_back({x, y, z});
      if (i > 0)
        edges.emplace_back(static_cast<int>(vertices.size()) - 2,
                           static_cast<int>(vertices.size()) - 1);
      x += step(random), y += step(random), z += 50 * step(random);
    }
  }
  std::uniform_int_distribution<int> anyVertex(c.firstVertex,
                                               static_cast<int>(vertices.size()) - 1);
  for (int i = 0; i < 300; ++i) edges.emplace_back(anyVertex(random), anyVertex(random));
  vertices.push_back({-1000, -1000, 0});  // fixes the bounds' centre near the origin
  vertices.push_back({1000, 1000, 0});
  StoreModel(vertices, edges);
  if (c.missingVertexKeys) {
    // A few runs of keys naming vertices that are not stored (in both layouts where they
    // apply), each in the middle of a group of eight, the rest left to the groups.
    std::vector<TEdgeKey> keys;
    for (int64_t e = 0; e < EdgeCount; ++e) {
      if (e % 1000 == 500) {
        keys.push_back(MakeEdgeKey(c.firstVertex + 3, VertexCount));
        keys.push_back(MakeEdgeKey(VertexCount + 70000, VertexCount + 70001));
      }
      keys.push_back(Edges[e]);
    }
    Edges.Resize(static_cast<int64_t>(keys.size()));
    for (size_t e = 0; e < keys.size(); ++e) Edges[static_cast<int64_t>(e)] = keys[e];
    EdgeCount = static_cast<int32_t>(keys.size());
  }
  ZoomScale = 1;
  const int64_t penSetsBefore = Canvas().PenColorSets();
  Redraw();

  TRasterCanvas expected(886, 651);
  int64_t penSets = 0, lastIndex = -1;
  for (int64_t e = 0; e < EdgeCount; ++e) {
    int32_t a, b;
    SplitEdgeKey(Edges[e], a, b);
    if (a >= VertexCount || b >= VertexCount) continue;
    const int32_t* p = Projected.Data();
    const int64_t sum = int64_t{p[3 * a + 2]} + p[3 * b + 2];
    const int64_t index = std::clamp<int64_t>(sum, 0, 15);
    if (index != lastIndex) ++penSets, lastIndex = index;
    expected.SetPenColor(ShadePalette[index]);
    expected.MoveTo(p[3 * a], p[3 * a + 1]);
    expected.LineTo(p[3 * b], p[3 * b + 1]);
  }
  EXPECT_TRUE(Canvas().Pixels() == expected.Pixels()) << "the pictures differ";
  EXPECT_EQ(Canvas().PenColorSets() - penSetsBefore, penSets);
  EXPECT_EQ(Canvas().PenX(), expected.PenX());
  EXPECT_EQ(Canvas().PenY(), expected.PenY());
  // A pass over a projection that is valid already packs the vertices from Projected, not
  // while projecting them: the same picture, pens and pen position.
  surface_.PaintBoxCanvas().FillWhite();
  surface_.PaintBoxCanvas().MoveTo(0, 0);
  const int64_t penSetsBeforeSecondPass = Canvas().PenColorSets();
  ASSERT_TRUE(ProjectionValid);
  DrawWireframe();
  EXPECT_TRUE(Canvas().Pixels() == expected.Pixels()) << "the second pass's picture differs";
  EXPECT_EQ(Canvas().PenColorSets() - penSetsBeforeSecondPass, penSets);
  EXPECT_EQ(Canvas().PenX(), expected.PenX());
  EXPECT_EQ(Canvas().PenY(), expected.PenY());
  // The model does reach the cases it is meant to.
  const std::vector<int32_t> projected = ProjectedValues();
  int outside = 0, deep = 0;
  for (size_t v = 3 * static_cast<size_t>(c.firstVertex); v + 2 < projected.size(); v += 3) {
    outside += projected[v] < 2 || projected[v] > 883 || projected[v + 1] < 2;
    deep += projected[v + 2] < -64 || projected[v + 2] >= 64;
  }
  EXPECT_GT(outside, 50);
  EXPECT_GT(deep, 50);
  // Both passes packed on this run's road only.
  EXPECT_GE(watch.Taken(UseAvx2() ? TPath::PackInAvx2 : TPath::PackPlain), 2);
  EXPECT_EQ(watch.Taken(UseAvx2() ? TPath::PackPlain : TPath::PackInAvx2), 0);
}

// 16-bit keys only; mixed (numbers on both sides of 65536); wide keys only.
INSTANTIATE_TEST_SUITE_P(KeyLayouts, DenseModelTest,
                         ::testing::Values(TDenseCase{0, false}, TDenseCase{0, true},
                                           TDenseCase{63000, false}, TDenseCase{63000, true},
                                           TDenseCase{70000, false}, TDenseCase{70000, true}),
                         [](const ::testing::TestParamInfo<TDenseCase>& param) {
                           return "From" + std::to_string(param.param.firstVertex) +
                                  (param.param.missingVertexKeys ? "WithMissingVertices" : "");
                         });

}  // namespace
