// The wireframe as SVG, read back with an XML reader: one segment per line the drawing pass
// drew, in its order and grey, between pixel centres, clipped to the picture.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "geometry/ModelStore.h"
#include "platform/SvgWriter.h"
#include "platform/ViewerSurface.h"
#include "shell/ProgramState.h"
#include "shell/Settings.h"
#include "view/View.h"
#include "view/WireframeSvg.h"

namespace {

struct TSvgPicture {
  int Width = -1, Height = -1;
  int ClipWidth = -1, ClipHeight = -1;  // the clip path's rectangle
  bool WhiteBackground = false;
  bool Clipped = false;  // the paths lie in the group clipped to that rectangle
  std::vector<TDrawnSegment> Segments;
};

// "x.5" back to the pixel x; false for anything that is not a pixel centre.
bool PixelOf(const QString& text, int32_t& pixel) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  pixel = static_cast<int32_t>(std::floor(value));
  return ok && value - pixel == 0.5;
}

TColor ColorOf(const QString& stroke) {
  return static_cast<TColor>(stroke.mid(1).toUInt(nullptr, 16));
}

// Every path's d is pairs "Mx yLx y", each pair one segment.
::testing::AssertionResult ReadSvg(const std::vector<uint8_t>& bytes, TSvgPicture& picture) {
  QXmlStreamReader xml(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<qsizetype>(bytes.size())));
  int clippedDepth = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isEndElement() && xml.name() == u"g" && clippedDepth > 0) --clippedDepth;
    if (!xml.isStartElement()) continue;
    const QXmlStreamAttributes a = xml.attributes();
    if (xml.name() == u"svg") {
      picture.Width = a.value("width").toInt();
      picture.Height = a.value("height").toInt();
    } else if (xml.name() == u"rect" && a.hasAttribute("fill")) {
      picture.WhiteBackground = a.value("fill") == u"#ffffff" &&
                                a.value("width").toInt() == picture.Width &&
                                a.value("height").toInt() == picture.Height;
    } else if (xml.name() == u"rect") {
      picture.ClipWidth = a.value("width").toInt();
      picture.ClipHeight = a.value("height").toInt();
    } else if (xml.name() == u"g") {
      if (a.value("clip-path") == u"url(#picture)") ++clippedDepth;
    } else if (xml.name() == u"path") {
      picture.Clipped = clippedDepth > 0;
      const TColor color = ColorOf(a.value("stroke").toString());
      const QStringList moves = a.value("d").toString().split('M', Qt::SkipEmptyParts);
      for (const QString& move : moves) {
        const QStringList ends = move.split('L');
        if (ends.size() != 2)
          return ::testing::AssertionFailure() << "not one segment: " << move.toStdString();
        const QStringList from = ends[0].split(' ');
        const QStringList to = ends[1].split(' ');
        TDrawnSegment s{0, 0, 0, 0, color};
        if (from.size() != 2 || to.size() != 2 || !PixelOf(from[0], s.X0) ||
            !PixelOf(from[1], s.Y0) || !PixelOf(to[0], s.X1) || !PixelOf(to[1], s.Y1)) {
          return ::testing::AssertionFailure()
                 << "not between pixel centres: " << move.toStdString();
        }
        picture.Segments.push_back(s);
      }
    }
  }
  if (xml.hasError()) return ::testing::AssertionFailure() << xml.errorString().toStdString();
  return ::testing::AssertionSuccess();
}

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
