// The wireframe as SVG, read back with an XML reader: one segment per line the drawing pass
// drew, in its order and grey, between pixel centres, clipped to the picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "geometry/EdgeSort.h"
#include "geometry/ModelStore.h"
#include "platform/SvgWriter.h"
#include "platform/ViewerSurface.h"
#include "shell/ProgramState.h"
#include "shell/Settings.h"
#include "shell/SvgReading.h"
#include "view/View.h"
#include "view/WireframeSvg.h"

namespace {

class WireframeSvg : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramState();
    ScaleFactor = 1;
    ViewerSurface = &surface_;
  }
  void TearDown() override {
    ViewerSurface = nullptr;
    ResetProgramState();
  }

  // Model units are pixels (ZoomScale 1, no turn; the bounds' centre at the origin):
  // x = Floor(mx + 450), y = Floor(340 - my), depth = Floor(16 mz / 900 + 8) on a paint box
  // of 886 x 651. Beside random lines in all greys, the lines the pass draws no pixel of,
  // and lines it draws with both ends off the picture.
  void StoreTrickyModel() {
    std::vector<std::array<float, 3>> v = {
        {-3000, -1000, 0}, {3000, 1000, 0},   // a diagonal across, both ends outside
        {0, 0, 0},         {0.4f, -0.4f, 0},  // one pixel: no length, nothing drawn
        {400, 0, -225},                       // from inside to far right
        {2000, 0, 0},      {3000, 100, 0},    // wholly right of the picture
        {-460, 335, 0},    {-450, 335, 0},    // ends on the left edge: its end is not set
        {-450, 300, 0},    {-460, 300, 0},    // starts on the left edge: one pixel
    };
    std::vector<std::pair<int, int>> e = {{0, 1}, {2, 3}, {5, 6}, {4, 5}, {7, 8}, {9, 10}};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> x(-600, 600), y(-450, 450), z(-900, 300);
    for (int i = 0; i < 200; ++i) v.push_back({x(random), y(random), z(random)});
    std::uniform_int_distribution<int> any(11, static_cast<int>(v.size()) - 1);
    for (int i = 0; i < 300; ++i) e.emplace_back(any(random), any(random));
    for (const auto& p : v) AddVertex(p[0], p[1], p[2]);
    for (const auto& [a, b] : e) AddEdge(a, b);
    ComputeBounds();
    RemoveDuplicateEdges();
    // A key naming a vertex that is not stored, which the pass skips.
    Edges.Resize(EdgeCount + 1);
    Edges[EdgeCount] = MakeEdgeKey(2, VertexCount + 5);
    ++EdgeCount;
    SetIdentity(ModelMatrix);
    ZoomScale = 1;
  }

  std::vector<uint8_t> Svg() {
    TMemorySink sink;
    EncodeWireframeSvg(surface_.PaintBoxCanvas(), sink);
    return sink.Bytes;
  }

  THeadlessSurface surface_{900, 680};
};

TEST_F(WireframeSvg, OneSegmentPerDrawnLineInOrderAndGrey) {
  StoreTrickyModel();
  Redraw();
  const TRasterCanvas& canvas = surface_.PaintBoxCanvas();
  TSvgPicture svg;
  ASSERT_TRUE(ReadSvg(Svg(), svg));
  EXPECT_EQ(svg.Width, 886);
  EXPECT_EQ(svg.Height, 651);
  EXPECT_EQ(svg.ClipWidth, 886);
  EXPECT_EQ(svg.ClipHeight, 651);
  EXPECT_TRUE(svg.WhiteBackground);
  EXPECT_TRUE(svg.Clipped);

  // Expected: every edge between stored vertices, in table order, that sets a pixel when
  // drawn alone on a white canvas, in the palette's grey of its clamped depth sum.
  std::vector<TDrawnSegment> expected;
  const int32_t* p = Projected.Data();
  for (int64_t k = 0; k < EdgeCount; ++k) {
    int32_t a, b;
    SplitEdgeKey(Edges[k], a, b);
    if (a >= VertexCount || b >= VertexCount) continue;
    TRasterCanvas alone(886, 651);
    alone.MoveTo(p[3 * a], p[3 * a + 1]);
    alone.LineTo(p[3 * b], p[3 * b + 1]);
    if (std::all_of(alone.Pixels().begin(), alone.Pixels().end(),
                    [](TColor c) { return c == kWhite; })) {
      continue;
    }
    const int64_t index = std::clamp<int64_t>(int64_t{p[3 * a + 2]} + p[3 * b + 2], 0, 15);
    expected.push_back({p[3 * a], p[3 * a + 1], p[3 * b], p[3 * b + 1], ShadePalette[index]});
  }
  EXPECT_TRUE(svg.Segments == expected)
      << svg.Segments.size() << " segments, " << expected.size() << " expected";
  // The tricky lines are there or not as they should be.
  const auto has = [&svg](int32_t x0, int32_t y0) {
    return std::any_of(svg.Segments.begin(), svg.Segments.end(),
                       [&](const TDrawnSegment& s) { return s.X0 == x0 && s.Y0 == y0; });
  };
  EXPECT_TRUE(has(-2550, 1340)) << "the diagonal with both ends outside";
  EXPECT_TRUE(has(850, 340)) << "the line running off to the right";
  EXPECT_TRUE(has(0, 40)) << "the line whose one pixel is on the left edge";
  EXPECT_FALSE(has(450, 340)) << "the line of no length";
  EXPECT_FALSE(has(-10, 5)) << "the line whose only pixel on the picture would be its end";
  EXPECT_FALSE(has(2450, 340)) << "the line off the picture";

  // Drawn again in their order, the segments give the pass's picture pixel for pixel.
  TRasterCanvas replay(886, 651);
  for (const TDrawnSegment& s : svg.Segments) {
    replay.SetPenColor(s.Color);
    replay.MoveTo(s.X0, s.Y0);
    replay.LineTo(s.X1, s.Y1);
  }
  EXPECT_TRUE(replay.Pixels() == canvas.Pixels());
  std::vector<TColor> greys;
  for (const TDrawnSegment& s : svg.Segments) greys.push_back(s.Color);
  std::sort(greys.begin(), greys.end());
  greys.erase(std::unique(greys.begin(), greys.end()), greys.end());
  EXPECT_GE(greys.size(), 10u) << "the random lines reach most greys";
  for (const TColor grey : greys) {
    EXPECT_NE(std::find(std::begin(ShadePalette), std::end(ShadePalette), grey),
              std::end(ShadePalette));
  }
}

// A path holds at most kSegmentsPerPath segments; the segments go on in the next path.
TEST_F(WireframeSvg, LongRunsOfOneGreySplitIntoPathsWithoutLosingSegments) {
  for (int i = 0; i < 2 * TSvgWriter::kSegmentsPerPath + 10; ++i) {
    AddVertex(static_cast<float>(i % 800) - 400, static_cast<float>(i / 800) - 300, 0);
  }
  AddVertex(-500, -400, 0);
  AddVertex(500, 400, 0);
  for (int i = 1; i < VertexCount - 2; ++i) AddEdge(i - 1, i);
  ComputeBounds();
  RemoveDuplicateEdges();
  SetIdentity(ModelMatrix);
  ZoomScale = 1;
  Redraw();
  const std::vector<uint8_t> bytes = Svg();
  TSvgPicture svg;
  ASSERT_TRUE(ReadSvg(bytes, svg));
  int drawn = 0;
  VisitDrawnSegments(886, 651, [&drawn](const TDrawnSegment&) { ++drawn; });
  EXPECT_GT(drawn, 2 * TSvgWriter::kSegmentsPerPath);
  EXPECT_EQ(static_cast<int>(svg.Segments.size()), drawn);
  const std::string text(bytes.begin(), bytes.end());
  size_t paths = 0;
  for (size_t at = text.find("<path"); at != std::string::npos; at = text.find("<path", at + 1)) {
    ++paths;
  }
  EXPECT_GE(paths, 3u);
}

// A picture with no lines on it: the white picture alone, also when the store still holds
// a projected model (the paint box was cleared after its pass), and before any pass.
TEST_F(WireframeSvg, WhitePictureHasNoSegments) {
  TSvgPicture before;
  ASSERT_TRUE(ReadSvg(Svg(), before));
  EXPECT_TRUE(before.Segments.empty());
  EXPECT_TRUE(before.WhiteBackground);

  StoreTrickyModel();
  Redraw();
  surface_.RepaintPaintBox();
  TSvgPicture cleared;
  ASSERT_TRUE(ReadSvg(Svg(), cleared));
  EXPECT_TRUE(cleared.Segments.empty());
  EXPECT_EQ(cleared.Width, 886);

  Redraw();
  ProjectionValid = false;
  int visited = 0;
  VisitDrawnSegments(886, 651, [&visited](const TDrawnSegment&) { ++visited; });
  EXPECT_EQ(visited, 0);
}

}  // namespace
