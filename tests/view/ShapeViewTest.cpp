// The views that show a model's shape, against a plain picture made here: for every pixel the
// nearest face, found by testing every face, and every edge walked pixel by pixel from its
// own end points, with no clipping, no parts and no threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ViewTestSupport.h"
#include "geometry/AffineMatrix.h"
#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "platform/ThreadPool.h"
#include "view/LayerPass.h"
#include "view/ModelView.h"
#include "view/ShadePalette.h"
#include "view/ShapeView.h"
#include "view/View.h"

namespace {

using TPoint = std::array<float, 3>;

// A model of points, polygons (faces, fan-split by the store) and polylines.
struct TScene {
  std::string Name;
  std::vector<TPoint> Points;
  std::vector<std::vector<int>> Polygons;
  std::vector<std::vector<int>> Polylines;
};

// Stores the scene as a load that keeps faces does: the loops' edges, the faces, the
// polylines.
void StoreScene(const TScene& scene) {
  KeepFaces = true;
  StartFaces();
  for (const TPoint& p : scene.Points) AddVertex(p[0], p[1], p[2]);
  for (const auto& polygon : scene.Polygons) {
    AddEdgeLoop(polygon.data(), static_cast<int32_t>(polygon.size()));
    AddFace(polygon.data(), static_cast<int32_t>(polygon.size()));
  }
  for (const auto& polyline : scene.Polylines) {
    AddEdgeLoop(polyline.data(), static_cast<int32_t>(polyline.size()));
    AddPolyline(polyline.data(), static_cast<int32_t>(polyline.size()));
  }
  ComputeBounds();
  RemoveDuplicateEdges();
  FinishFaces();
}

// Two quads that pass through each other, one tilted about the x axis.
TScene CrossingQuads() {
  return {"CrossingQuads",
          {{-1, -1, 0},
           {1, -1, 0},
           {1, 1, 0},
           {-1, 1, 0},
           {-0.6f, -1.2f, -0.8f},
           {0.6f, -1.2f, -0.8f},
           {0.6f, 1.2f, 0.8f},
           {-0.6f, 1.2f, 0.8f}},
          {{0, 1, 2, 3}, {4, 5, 6, 7}},
          {}};
}

// The unit cube of the drawing tests, with its six faces as quads.
TScene Cube() {
  TScene scene{"Cube", {kCube.begin(), kCube.end()}, {}, {}};
  scene.Polygons = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                    {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  return scene;
}

// A closed sphere of triangles (rings x segments, one vertex at each pole); with rings / 2
// rings only, an open bowl.
TScene Sphere(int rings, int segments, bool closed) {
  TScene scene{closed ? "Sphere" : "OpenBowl", {}, {}, {}};
  const double pi = std::acos(-1.0);
  scene.Points.push_back({0, 0, 1});
  const int lastRing = closed ? rings - 1 : rings / 2;
  for (int r = 1; r <= lastRing; ++r) {
    for (int s = 0; s < segments; ++s) {
      const double polar = pi * r / rings;
      const double around = 2 * pi * s / segments;
      scene.Points.push_back({static_cast<float>(std::sin(polar) * std::cos(around)),
                              static_cast<float>(std::sin(polar) * std::sin(around)),
                              static_cast<float>(std::cos(polar))});
    }
  }
  const auto at = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
  for (int s = 0; s < segments; ++s) scene.Polygons.push_back({0, at(1, s), at(1, s + 1)});
  for (int r = 1; r < lastRing; ++r) {
    for (int s = 0; s < segments; ++s) {
      scene.Polygons.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
      scene.Polygons.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
    }
  }
  if (closed) {
    const int south = static_cast<int>(scene.Points.size());
    scene.Points.push_back({0, 0, -1});
    for (int s = 0; s < segments; ++s) {
      scene.Polygons.push_back({south, at(lastRing, s + 1), at(lastRing, s)});
    }
  }
  return scene;
}

// A square face at z = 0, a polyline in front of it (z = 0.5) and one behind it (z = -0.5),
// each crossing it; and a degenerate face (three points on a line) across the middle.
TScene PolylinesAndFace() {
  return {"PolylinesAndFace",
          {{-1, -1, 0},
           {1, -1, 0},
           {1, 1, 0},
           {-1, 1, 0},
           {-1.5f, -0.5f, 0.5f},
           {1.5f, -0.5f, 0.5f},
           {-1.5f, 0.5f, -0.5f},
           {1.5f, 0.5f, -0.5f},
           {-1.5f, 0, 0.3f},
           {0, 0, 0.3f},
           {1.5f, 0, 0.3f}},
          {{0, 1, 2, 3}, {8, 9, 10}},
          {{4, 5}, {6, 7}}};
}

// Two faces on the same four corners (stored twice), and a third face in their plane that
// overlaps half of them.
TScene CoincidentFaces() {
  return {"CoincidentFaces",
          {{-1, -1, 0},
           {1, -1, 0},
           {1, 1, 0},
           {-1, 1, 0},
           {-1, -1, 0},
           {1, -1, 0},
           {1, 1, 0},
           {-1, 1, 0},
           {0, -1, 0},
           {0, 1, 0}},
          {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 5, 6, 9}},
          {}};
}

// -- the plain picture --------------------------------------------------------------------

struct TScreenPoint {
  int64_t X, Y;
  double Depth;
};

TScreenPoint ScreenPoint(int v) {
  const float* p = Vertices.Data() + 3 * int64_t{v};
  return {Projected[3 * int64_t{v}], Projected[3 * int64_t{v} + 1], FineDepth(p[0], p[1], p[2])};
}

// The nearest face at a pixel: its depth (-infinity for none) and its grey index; equal
// depths go to the darker grey.
struct TNearest {
  double Depth = -std::numeric_limits<double>::infinity();
  int Shade = -1;
};

// Whether the triangle covers the pixel, and at what depth: inside each edge, or on an edge
// that runs up the screen (or right along it) with the triangle turned to positive area.
bool Covers(TScreenPoint a, TScreenPoint b, TScreenPoint c, int64_t x, int64_t y, double& depth) {
  const auto cross = [](TScreenPoint p, TScreenPoint q, int64_t px, int64_t py) {
    return (q.X - p.X) * (py - p.Y) - (q.Y - p.Y) * (px - p.X);
  };
  int64_t area = cross(a, b, c.X, c.Y);
  if (area == 0) return false;
  if (area < 0) {
    std::swap(b, c);
    area = -area;
  }
  const TScreenPoint corners[3] = {a, b, c};
  for (int e = 0; e < 3; ++e) {
    const TScreenPoint p = corners[e];
    const TScreenPoint q = corners[(e + 1) % 3];
    const int64_t w = cross(p, q, x, y);
    const bool owns = q.Y - p.Y < 0 || (q.Y == p.Y && q.X - p.X > 0);
    if (w < 0 || (w == 0 && !owns)) return false;
  }
  const double ux = static_cast<double>(b.X - a.X), uy = static_cast<double>(b.Y - a.Y);
  const double vx = static_cast<double>(c.X - a.X), vy = static_cast<double>(c.Y - a.Y);
  const double du = b.Depth - a.Depth, dv = c.Depth - a.Depth;
  const double slopeX = (du * vy - dv * uy) / static_cast<double>(area);
  const double slopeY = (ux * dv - vx * du) / static_cast<double>(area);
  depth = StoredFaceDepth(static_cast<float>(a.Depth + slopeX * static_cast<double>(x - a.X) +
                                             slopeY * static_cast<double>(y - a.Y)));
  return true;
}

TViewPoint ViewPointOf(int v) {
  const float* p = Vertices.Data() + 3 * int64_t{v};
  return ViewPoint(p[0], p[1], p[2]);
}

std::vector<TNearest> NearestFaces(int width, int height, int outerWidth) {
  std::vector<TNearest> nearest(static_cast<size_t>(width) * height);
  for (int64_t t = 0; t < FaceCount; ++t) {
    const int32_t* f = Faces.Data() + 3 * t;
    const int shade =
        FaceShadeIndex(ViewPointOf(f[0]), ViewPointOf(f[1]), ViewPointOf(f[2]), outerWidth / 16.0);
    if (shade < 0) continue;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        double depth;
        if (!Covers(ScreenPoint(f[0]), ScreenPoint(f[1]), ScreenPoint(f[2]), x, y, depth)) {
          continue;
        }
        TNearest& n = nearest[static_cast<size_t>(y) * width + x];
        if (depth > n.Depth || (depth == n.Depth && shade > n.Shade)) n = {depth, shade};
      }
    }
  }
  return nearest;
}

// Calls pixel(x, y, i, n) for the steps i = 0 .. n - 1 of the line from vertex a's pixel
// towards vertex b's, the minor coordinate moving to the nearest pixel (ties away from the
// start), on the picture or not.
template <typename TPixel>
void ForLinePixels(int a, int b, TPixel pixel) {
  const TScreenPoint p = ScreenPoint(a), q = ScreenPoint(b);
  const int64_t dx = q.X - p.X, dy = q.Y - p.Y;
  const int64_t n = std::max(std::abs(dx), std::abs(dy));
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  for (int64_t i = 0; i < n; ++i) {
    const int64_t minor = (2 * i * (xMajor ? std::abs(dy) : std::abs(dx)) + n) / (2 * n);
    const int64_t x = xMajor ? p.X + (dx > 0 ? i : -i) : p.X + (dx > 0 ? minor : -minor);
    const int64_t y = xMajor ? p.Y + (dy > 0 ? minor : -minor) : p.Y + (dy > 0 ? i : -i);
    pixel(x, y, i, n);
  }
}

// Marks the pixels where the edge a-b lies no farther behind the nearest face than the
// tolerance.
void MarkVisible(int a, int b, const std::vector<TNearest>& nearest, int width, int height,
                 double tolerance, std::vector<bool>& visible) {
  const TScreenPoint p = ScreenPoint(a), q = ScreenPoint(b);
  ForLinePixels(a, b, [&](int64_t x, int64_t y, int64_t i, int64_t n) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const double depth = p.Depth + (q.Depth - p.Depth) * (static_cast<double>(i) * (1.0 / n));
    const size_t at = static_cast<size_t>(y) * width + static_cast<size_t>(x);
    if (depth + tolerance >= nearest[at].Depth) visible[at] = true;
  });
}

bool IsPolylineEdge(int a, int b) {
  const TEdgeKey key = MakeEdgeKey(a, b);
  return std::binary_search(PolylineEdges.Data(), PolylineEdges.Data() + PolylineEdgeCount, key);
}

// The picture of view from the see-through picture and the plain nearest faces.
std::vector<TColor> PlainPicture(TModelView view, const std::vector<TColor>& seeThrough, int width,
                                 int height, int outerWidth) {
  const double tolerance = HiddenLineTolerance(outerWidth);
  const std::vector<TNearest> nearest = NearestFaces(width, height, outerWidth);
  std::vector<bool> visible(nearest.size(), false);
  for (int64_t e = 0; e < EdgeCount; ++e) {
    int32_t a;
    int32_t b;
    SplitEdgeKey(Edges[e], a, b);
    const TScreenPoint p = ScreenPoint(a), q = ScreenPoint(b);
    const bool longEnough = (q.X - p.X) * (q.X - p.X) + (q.Y - p.Y) * (q.Y - p.Y) >= 16;
    const bool drawn = view == TModelView::HiddenLines || IsPolylineEdge(a, b) ||
                       (view == TModelView::ShadedEdges && longEnough);
    if (drawn) MarkVisible(a, b, nearest, width, height, tolerance, visible);
  }
  std::vector<TColor> picture(nearest.size());
  for (size_t i = 0; i < picture.size(); ++i) {
    if (visible[i]) {
      picture[i] = seeThrough[i];
    } else if (view != TModelView::HiddenLines && nearest[i].Shade >= 0) {
      picture[i] = ShadePalette[nearest[i].Shade];
    } else {
      picture[i] = kWhite;
    }
  }
  return picture;
}

// -- the cases ----------------------------------------------------------------------------

struct TShapeCase {
  const char* Name;
  TScene (*Make)();
  float TurnX, TurnY;  // degrees, after the first orientation
  float Zoom;          // times the fitted scale
};

const TShapeCase kShapeCases[] = {
    {"CrossingQuads", CrossingQuads, 0, 0, 1},
    {"CrossingQuadsEdgeOn", CrossingQuads, 70, 0, 1},
    {"Cube", Cube, 0, 0, 1},
    {"CubeTurned", Cube, 35, -60, 1},
    {"CubeFromBelow", Cube, 160, 20, 1},
    {"CubeZoomedPastTheBox", Cube, 10, 30, 3.5f},
    {"Sphere", [] { return Sphere(10, 14, true); }, 0, 0, 1},
    {"OpenBowlFromBehind", [] { return Sphere(10, 14, false); }, 180, 0, 1},
    {"PolylinesAndFace", PolylinesAndFace, 0, 0, 1},
    {"PolylinesAndFaceTurned", PolylinesAndFace, 0, 180, 1},
    {"CoincidentFaces", CoincidentFaces, 0, 0, 1},
};

class ShapeView : public ::testing::TestWithParam<TShapeCase> {
 protected:
  void SetUp() override {
    ResetViewLayer();
    ViewerSurface = &surface_;
  }
  void TearDown() override {
    ViewerSurface = nullptr;
    ResetViewLayer();
  }
  // The case's model loaded, turned and zoomed, drawn in view.
  void Show(const TShapeCase& c) {
    InitialOrientation();
    StoreScene(c.Make());
    FitToWindow(1);
    ZoomScale *= c.Zoom;
    if (c.TurnX != 0) RotateAboutX(ModelMatrix, c.TurnX);
    if (c.TurnY != 0) RotateAboutY(ModelMatrix, c.TurnY);
  }
  std::vector<TColor> Draw(TModelView view) {
    ModelView = view;
    Redraw();
    return surface_.PaintBoxCanvas().Pixels();
  }
  int Width() { return surface_.PaintBoxCanvas().Width(); }
  int Height() { return surface_.PaintBoxCanvas().Height(); }

  THeadlessSurface surface_{320, 270};
};

const TModelView kShapeViews[] = {TModelView::HiddenLines, TModelView::Shaded,
                                  TModelView::ShadedEdges};

TEST_P(ShapeView, MatchesPlainPicture) {
  Show(GetParam());
  const std::vector<TColor> seeThrough = Draw(TModelView::SeeThrough);
  for (TModelView view : kShapeViews) {
    SCOPED_TRACE(std::string(ModelViewRow(view).Name));
    const std::vector<TColor> drawn = Draw(view);
    const std::vector<TColor> plain =
        PlainPicture(view, seeThrough, Width(), Height(), surface_.OuterWidth());
    int64_t differing = 0;
    for (size_t i = 0; i < plain.size(); ++i) differing += drawn[i] != plain[i];
    EXPECT_EQ(differing, 0);
    // The view shows something of the model: never an empty picture.
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](TColor p) { return p != kWhite; }));
  }
}

TEST_P(ShapeView, SameOnAllThreads) {
  Show(GetParam());
  ShapeViewParts = {1, 1, 97};
  ParallelDrawThresholds.ProjectionVertices = 1;
  for (TModelView view : kShapeViews) {
    SCOPED_TRACE(std::string(ModelViewRow(view).Name));
    SetThreadCount(1);
    const std::vector<TColor> one = Draw(view);
    for (int threads : {2, 3, 8}) {
      SetThreadCount(threads);
      EXPECT_EQ(Draw(view), one) << threads << " threads";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ShapeView, ::testing::ValuesIn(kShapeCases),
                         [](const auto& row) { return std::string(row.param.Name); });

class ShapeViewFacts : public ViewTest {
 protected:
  std::vector<TColor> Draw(TModelView view) {
    ModelView = view;
    Redraw();
    return Canvas().Pixels();
  }
};

// What the views must show on their own terms, beside the plain picture: a closed sphere
// hides its back edges; a polyline in front of a face is drawn over it and one behind is
// hidden, and neither hides the face's edges; the see-through picture is the same whatever
// faces the model keeps.
TEST_F(ShapeViewFacts, ClosedSphereHidesItsBackEdges) {
  InitialOrientation();
  StoreScene(Sphere(12, 18, true));
  FitToWindow(1);
  const std::vector<TColor> seeThrough = Draw(TModelView::SeeThrough);
  const std::vector<TColor> hidden = Draw(TModelView::HiddenLines);
  // Pixels set only by edges whose ends both lie well behind the middle (half the radius,
  // so well inside the outline too): none of them is drawn.
  const int width = Canvas().Width();
  std::vector<int> front(seeThrough.size(), 0), back(seeThrough.size(), 0);
  const TPoint centre = {0, 0, 0};
  const float middle = FineDepth(centre[0], centre[1], centre[2]);
  for (int64_t e = 0; e < EdgeCount; ++e) {
    int32_t a;
    int32_t b;
    SplitEdgeKey(Edges[e], a, b);
    const TScreenPoint p = ScreenPoint(a), q = ScreenPoint(b);
    const bool behind = p.Depth < middle - 2 && q.Depth < middle - 2;
    ForLinePixels(a, b, [&](int64_t x, int64_t y, int64_t, int64_t) {
      ++(behind ? back : front)[static_cast<size_t>(y * width + x)];
    });
  }
  int64_t backOnly = 0;
  int64_t drawnBackOnly = 0;
  for (size_t i = 0; i < seeThrough.size(); ++i) {
    if (back[i] > 0 && front[i] == 0 && seeThrough[i] != kWhite) {
      ++backOnly;
      drawnBackOnly += hidden[i] != kWhite;
    }
  }
  EXPECT_GT(backOnly, 100);
  EXPECT_EQ(drawnBackOnly, 0);
}

TEST_F(ShapeViewFacts, PolylinesOccludeNothingAndHideBehindFaces) {
  InitialOrientation();
  StoreScene(PolylinesAndFace());
  FitToWindow(1);
  const auto pixelOf = [](int v) {
    return std::pair<int64_t, int64_t>{Projected[3 * v], Projected[3 * v + 1]};
  };
  // Where each polyline crosses the square's middle column (x = 0 in the model).
  const auto middleOf = [&](int a, int b) {
    const auto [ax, ay] = pixelOf(a);
    const auto [bx, by] = pixelOf(b);
    return std::pair<int64_t, int64_t>{(ax + bx) / 2, (ay + by) / 2};
  };
  const int width = Canvas().Width();
  for (TModelView view : kShapeViews) {
    SCOPED_TRACE(std::string(ModelViewRow(view).Name));
    const std::vector<TColor> picture = Draw(view);
    const auto near = [&](std::pair<int64_t, int64_t> at, TColor colour) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dx = -1; dx <= 1; ++dx) {
          if (picture[static_cast<size_t>((at.second + dy) * width + at.first + dx)] == colour) {
            return true;
          }
        }
      }
      return false;
    };
    const TColor frontGrey =
        ShadePalette[std::clamp(Projected[3 * 4 + 2] + Projected[3 * 5 + 2], 0, 15)];
    EXPECT_TRUE(near(middleOf(4, 5), frontGrey)) << "the front polyline is drawn";
    const std::pair<int64_t, int64_t> behind = middleOf(6, 7);
    const TColor behindPixel = picture[static_cast<size_t>(behind.second * width + behind.first)];
    const TColor behindGrey =
        ShadePalette[std::clamp(Projected[3 * 6 + 2] + Projected[3 * 7 + 2], 0, 15)];
    EXPECT_NE(behindPixel, behindGrey) << "the polyline behind the face is hidden";
    if (view == TModelView::HiddenLines) {
      EXPECT_EQ(behindPixel, kWhite);
    }
  }
  // The square's edges are all drawn in hidden lines, also where the front polyline passes
  // over them: it occludes nothing.
  const std::vector<TColor> seeThrough = Draw(TModelView::SeeThrough);
  const std::vector<TColor> hidden = Draw(TModelView::HiddenLines);
  for (auto [a, b] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 3}, std::pair{3, 0}}) {
    const auto [ax, ay] = pixelOf(a);
    const auto [bx, by] = pixelOf(b);
    for (int s = 1; s < 16; ++s) {
      const size_t at =
          static_cast<size_t>((ay + (by - ay) * s / 16) * width + ax + (bx - ax) * s / 16);
      if (seeThrough[at] != kWhite) {
        EXPECT_EQ(hidden[at], seeThrough[at]) << a << "-" << b;
      }
    }
  }
}

TEST_F(ShapeViewFacts, SeeThroughUnchangedByKeptFaces) {
  InitialOrientation();
  StoreScene(Sphere(8, 10, true));
  FitToWindow(1);
  const std::vector<TColor> withFaces = Draw(TModelView::SeeThrough);
  ResetViewLayer();
  ViewerSurface = &surface_;
  InitialOrientation();
  const TScene sphere = Sphere(8, 10, true);
  std::vector<std::pair<int, int>> edges;
  for (const auto& polygon : sphere.Polygons) {
    for (size_t j = 0; j < polygon.size(); ++j) {
      edges.emplace_back(polygon[j], polygon[(j + 1) % polygon.size()]);
    }
  }
  StoreModel(sphere.Points, edges);
  FitToWindow(1);
  EXPECT_EQ(Draw(TModelView::SeeThrough), withFaces);
  EXPECT_EQ(FaceCount, 0);
  EXPECT_FALSE(Faces.HasStorage());
  // Without faces kept, every view is the see-through picture: nothing occludes.
  EXPECT_EQ(Draw(TModelView::HiddenLines), withFaces);
}

// The grey by the angle between a face and the eye, either side alike; depths count W / 16
// pixels a unit.
TEST(FaceShade, ByAngleToTheEye) {
  struct TTilt {
    double Degrees;
    int Shade;
  };
  for (const TTilt tilt : {TTilt{0, 0}, TTilt{30, 2}, TTilt{62, 8}, TTilt{85, 14}, TTilt{90, 15},
                           TTilt{118, 8}, TTilt{180, 0}}) {
    const double r = tilt.Degrees * std::acos(-1.0) / 180;
    // A triangle of 100 pixels' sides in the plane whose normal is turned by the tilt about
    // the x axis, on a window 1600 wide (100 pixels a depth unit).
    const TViewPoint a = {10, 20, 3};
    const TViewPoint b = {110, 20, 3};
    const TViewPoint c = {10, 20 + static_cast<float>(100 * std::cos(r)),
                          3 + static_cast<float>(std::sin(r))};
    EXPECT_EQ(FaceShadeIndex(a, b, c, 100), tilt.Shade) << tilt.Degrees;
    EXPECT_EQ(FaceShadeIndex(a, c, b, 100), tilt.Shade) << tilt.Degrees << " from the other side";
  }
  // Points on a line, also as single precision rounds them, and a repeated corner.
  const TViewPoint p = {0, 0, 0}, q = {1, 1, 1}, r = {2, 2, 2};
  const TViewPoint s = {0.1f, 0.3f, 0.7f}, t = {0.2f, 0.6f, 1.4f}, u = {0.7f, 2.1f, 4.9f};
  EXPECT_EQ(FaceShadeIndex(p, q, r, 1), -1);
  EXPECT_EQ(FaceShadeIndex(s, t, u, 3), -1);
  EXPECT_EQ(FaceShadeIndex(p, q, q, 1), -1);
}

}  // namespace
