#include "view/ShapeView.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "platform/LineClip.h"
#include "platform/ThreadPool.h"
#include "platform/ViewerSurface.h"
#include "view/LayerPass.h"
#include "view/ShadePalette.h"
#include "view/WireframePass.h"

TShapeViewParts ShapeViewParts;

namespace {

__extension__ typedef __int128 Int128;

// A vertex as the shape views use it: its projected pixel and its fine depth.
struct TScreenVertex {
  int32_t X;
  int32_t Y;
  float Depth;
};
// X and Y before the floors, for the faces' greys: apart, since only the faces that cover a
// pixel read them.
struct TScreenPoint {
  float X;
  float Y;
};

// The nearest face at a pixel as one 32-bit number (half the memory traffic of a wider one),
// so that the nearest is the largest: the bits of its depth (StoredFaceDepth) in an order that
// sorts as the depths do, their low four bits the face's grey index, so equal depths go to the
// darker grey. 0 is a pixel without a face (no depth's bits are that low).
using TFaceKey = uint32_t;
constexpr uint32_t kShadeBits = 0xF;

uint32_t OrderedDepthBits(float depth) {
  const uint32_t bits = std::bit_cast<uint32_t>(depth);
  return ((bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u) & ~kShadeBits;
}

float DepthOfOrderedBits(uint32_t ordered) {
  ordered &= ~kShadeBits;
  const uint32_t bits = (ordered & 0x80000000u) != 0 ? ordered & 0x7FFFFFFFu : ~ordered;
  return std::bit_cast<float>(bits);
}

// The nearest face's depth at a pixel, -infinity where there is none.
double FaceDepthAt(TFaceKey key) {
  if (key == 0) return -std::numeric_limits<double>::infinity();
  return DepthOfOrderedBits(key);
}

// The scratch of the passes, kept from pass to pass, and what the last one drew.
struct TShapeScratch {
  std::vector<TScreenVertex> Screen;
  std::vector<TScreenPoint> Points;
  std::vector<TFaceKey> Nearest;  // one key a pixel
  std::vector<uint8_t> Visible;   // 1 where an edge the view draws is visible
  bool Drawn = false;             // the last pass was a shape view's, with faces
  TModelView View = TModelView::SeeThrough;
  int Width = 0;
  int Height = 0;
  double Tolerance = 0;
  double DepthScale = 0;
};
TShapeScratch Scratch;

constexpr int kMostParts = 256;

// Runs work(begin, end) over [0, total) in parts of about perPart, side by side when there
// are enough of them.
template <typename TWork>
void InParts(int64_t total, int64_t perPart, TWork work) {
  const int threads = ThreadCount();
  const int parts =
      static_cast<int>(std::clamp<int64_t>(total / std::max<int64_t>(perPart, 1), 1, kMostParts));
  if (threads <= 1 || parts <= 1) {
    work(int64_t{0}, total);
    return;
  }
  ParallelFor(parts, [&](int part) {
    const auto [begin, end] = PartRange(total, parts, part);
    work(static_cast<int64_t>(begin), static_cast<int64_t>(end));
  });
}

void ProjectScreenVertices() {
  const int64_t count = VertexCount;
  Scratch.Screen.resize(static_cast<size_t>(count));
  Scratch.Points.resize(static_cast<size_t>(count));
  const int32_t* projected = Projected.Data();
  const float* vertices = Vertices.Data();
  TScreenVertex* screen = Scratch.Screen.data();
  TScreenPoint* points = Scratch.Points.data();
  InParts(count, ParallelDrawThresholds.ProjectionVertices, [&](int64_t begin, int64_t end) {
    double m[12];
    for (int k = 0; k < 12; ++k) m[k] = ViewMatrix[k];
    for (int64_t i = begin; i < end; ++i) {
      const double x = vertices[3 * i], y = vertices[3 * i + 1], z = vertices[3 * i + 2];
      const float depth = static_cast<float>(((m[8] * x + m[9] * y) + m[10] * z) + m[11]);
      screen[i] = {projected[3 * i], projected[3 * i + 1], depth};
      points[i] = {static_cast<float>(((m[0] * x + m[1] * y) + m[2] * z) + m[3]),
                   static_cast<float>(((m[4] * x + m[5] * y) + m[6] * z) + m[7])};
    }
  });
}

// A pixel's key becomes key where key is larger. With several threads at work on one table
// the raise is atomic; the largest key wins whatever the order.
template <bool kShared>
inline void RaiseKey(TFaceKey& slot, TFaceKey key) {
  if constexpr (kShared) {
    std::atomic_ref<TFaceKey> shared(slot);
    TFaceKey before = shared.load(std::memory_order_relaxed);
    while (key > before && !shared.compare_exchange_weak(before, key, std::memory_order_relaxed)) {
    }
  } else {
    if (key > slot) slot = key;
  }
}

// Whether an edge from (dx, dy) = Q - P, with the inside on its left as the pixels run (y
// downward, positive area), owns the pixels on it: exactly one of the two directions does.
inline bool OwnsItsPixels(int64_t dx, int64_t dy) {
  return dy < 0 || (dy == 0 && dx > 0);
}

struct TRasterTarget {
  TFaceKey* Keys;
  int Width;
  int Height;
  double DepthScale;  // W / 16, for the faces' greys
  bool Shaded;        // whether the keys need the grey (else only a face's area is checked)
};

TViewPoint ViewPointOf(int32_t index) {
  const TScreenPoint& point = Scratch.Points[static_cast<size_t>(index)];
  return {point.X, point.Y, Scratch.Screen[static_cast<size_t>(index)].Depth};
}

// The face with corners a, b, c (vertex numbers) into the keys. TInt holds the products of
// two coordinate differences.
template <typename TInt, bool kShared>
void RasterFace(const TRasterTarget& target, int32_t ia, int32_t ib, int32_t ic) {
  const TScreenVertex* screen = Scratch.Screen.data();
  TScreenVertex a = screen[ia];
  TScreenVertex b = screen[ib];
  TScreenVertex c = screen[ic];
  const int64_t minX = std::min({a.X, b.X, c.X});
  const int64_t maxX = std::max({a.X, b.X, c.X});
  const int64_t minY = std::min({a.Y, b.Y, c.Y});
  const int64_t maxY = std::max({a.Y, b.Y, c.Y});
  if (maxX < 0 || maxY < 0 || minX >= target.Width || minY >= target.Height) return;
  TInt area = TInt(int64_t{b.X} - a.X) * (int64_t{c.Y} - a.Y) -
              TInt(int64_t{b.Y} - a.Y) * (int64_t{c.X} - a.X);
  if (area == 0) return;
  if (area < 0) {
    std::swap(b, c);
    std::swap(ib, ic);
    area = -area;
  }
  // Edge functions of the three edges a-b, b-c, c-a at the first pixel of the box, and their
  // steps; a pixel is inside when each is at least its bias (1 on an edge that does not own
  // the pixels on it).
  const int64_t x0 = std::max<int64_t>(minX, 0);
  const int64_t y0 = std::max<int64_t>(minY, 0);
  const int64_t x1 = std::min<int64_t>(maxX, target.Width - 1);
  const int64_t y1 = std::min<int64_t>(maxY, target.Height - 1);
  const TScreenVertex corners[3] = {a, b, c};
  TInt rowStart[3];
  TInt stepX[3];
  TInt stepY[3];
  TInt bias[3];
  for (int e = 0; e < 3; ++e) {
    const TScreenVertex& p = corners[e];
    const TScreenVertex& q = corners[(e + 1) % 3];
    const int64_t dx = int64_t{q.X} - p.X;
    const int64_t dy = int64_t{q.Y} - p.Y;
    rowStart[e] = TInt(dx) * (y0 - p.Y) - TInt(dy) * (x0 - p.X);
    stepX[e] = -dy;
    stepY[e] = dx;
    bias[e] = OwnsItsPixels(dx, dy) ? 0 : 1;
  }
  // What a covered pixel needs, once the face covers one: most faces of a dense model cover
  // none, so it is not worked out before.
  bool known = false;
  TFaceKey grey = 0;
  double slopeX = 0;
  double slopeY = 0;
  const auto cover = [&](int64_t x, int64_t y) {
    if (!known) {
      const TViewPoint pa = ViewPointOf(ia), pb = ViewPointOf(ib), pc = ViewPointOf(ic);
      const int shade = target.Shaded ? FaceShadeIndex(pa, pb, pc, target.DepthScale)
                        : FaceIsFlat(pa, pb, pc, target.DepthScale) ? -1
                                                                    : 0;
      if (shade < 0) return false;
      grey = static_cast<uint32_t>(shade);
      const double dxb = static_cast<double>(int64_t{b.X} - a.X);
      const double dyb = static_cast<double>(int64_t{b.Y} - a.Y);
      const double dxc = static_cast<double>(int64_t{c.X} - a.X);
      const double dyc = static_cast<double>(int64_t{c.Y} - a.Y);
      const double dzb = static_cast<double>(b.Depth) - a.Depth;
      const double dzc = static_cast<double>(c.Depth) - a.Depth;
      const double twiceArea = static_cast<double>(area);
      slopeX = (dzb * dyc - dzc * dyb) / twiceArea;
      slopeY = (dxb * dzc - dxc * dzb) / twiceArea;
      known = true;
    }
    const double depth =
        a.Depth + slopeX * static_cast<double>(x - a.X) + slopeY * static_cast<double>(y - a.Y);
    RaiseKey<kShared>(target.Keys[y * target.Width + x],
                      OrderedDepthBits(static_cast<float>(depth)) | grey);
    return true;
  };
  if (x1 - x0 <= 1 && y1 - y0 <= 1) {
    // A box of at most 2 x 2 pixels, as most faces of a dense model have: the four tests at
    // once, without a branch each.
    unsigned inside = 0;
    for (int k = 0; k < 4; ++k) {
      const int64_t dx = k & 1, dy = k >> 1;
      bool in = (x0 + dx <= x1) & (y0 + dy <= y1);
      for (int e = 0; e < 3; ++e) in &= rowStart[e] + dx * stepX[e] + dy * stepY[e] >= bias[e];
      inside |= static_cast<unsigned>(in) << k;
    }
    for (; inside != 0; inside &= inside - 1) {
      const int k = std::countr_zero(inside);
      if (!cover(x0 + (k & 1), y0 + (k >> 1))) return;
    }
    return;
  }
  for (int64_t y = y0; y <= y1; ++y) {
    TInt w0 = rowStart[0], w1 = rowStart[1], w2 = rowStart[2];
    for (int64_t x = x0; x <= x1; ++x) {
      if (w0 >= bias[0] && w1 >= bias[1] && w2 >= bias[2]) {
        if (!cover(x, y)) return;
      }
      w0 += stepX[0];
      w1 += stepX[1];
      w2 += stepX[2];
    }
    for (int e = 0; e < 3; ++e) rowStart[e] += stepY[e];
  }
}

// Corners whose differences and their products fit 64 bits, with the pixels' offsets.
constexpr int64_t kNarrowCoordinate = int64_t{1} << 29;

inline bool Narrow(const TScreenVertex& v) {
  return (v.X > -kNarrowCoordinate) & (v.X < kNarrowCoordinate) & (v.Y > -kNarrowCoordinate) &
         (v.Y < kNarrowCoordinate);
}

template <bool kShared>
void RasterFaces(const TRasterTarget& target, int64_t begin, int64_t end) {
  const int32_t* faces = Faces.Data();
  const uint32_t vertexCount = static_cast<uint32_t>(VertexCount);
  const TScreenVertex* screen = Scratch.Screen.data();
  for (int64_t t = begin; t < end; ++t) {
    const int32_t a = faces[3 * t], b = faces[3 * t + 1], c = faces[3 * t + 2];
    if ((static_cast<uint32_t>(a) >= vertexCount) | (static_cast<uint32_t>(b) >= vertexCount) |
        (static_cast<uint32_t>(c) >= vertexCount)) {
      continue;
    }
    if (Narrow(screen[a]) && Narrow(screen[b]) && Narrow(screen[c])) {
      RasterFace<int64_t, kShared>(target, a, b, c);
    } else {
      RasterFace<Int128, kShared>(target, a, b, c);
    }
  }
}

void FindNearestFaces(int width, int height, int outerWidth) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  Scratch.Nearest.assign(pixels, 0);
  const TRasterTarget target{Scratch.Nearest.data(), width, height, outerWidth / 16.0,
                             Scratch.View != TModelView::HiddenLines};
  if (ThreadCount() <= 1 || FaceCount < 2 * ShapeViewParts.Faces) {
    RasterFaces<false>(target, 0, FaceCount);
    return;
  }
  InParts(FaceCount, ShapeViewParts.Faces,
          [&](int64_t begin, int64_t end) { RasterFaces<true>(target, begin, end); });
}

// Calls visit(index, visible) for every pixel the edge a-b sets on the picture, in its order,
// visible when the edge there lies no farther behind the nearest face than the tolerance.
// The edge's depth at step i of n is start + change * (i * (1 / n)).
template <typename TVisit>
inline void WalkEdge(int32_t a, int32_t b, TVisit visit) {
  const TScreenVertex& from = Scratch.Screen[static_cast<size_t>(a)];
  const TScreenVertex& to = Scratch.Screen[static_cast<size_t>(b)];
  const TFaceKey* nearest = Scratch.Nearest.data();
  const double tolerance = Scratch.Tolerance;
  const uint32_t width = static_cast<uint32_t>(Scratch.Width);
  const uint32_t height = static_cast<uint32_t>(Scratch.Height);
  const bool inside =
      (static_cast<uint32_t>(from.X) < width) & (static_cast<uint32_t>(from.Y) < height) &
      (static_cast<uint32_t>(to.X) < width) & (static_cast<uint32_t>(to.Y) < height);
  if (inside) [[likely]] {
    // Both ends on the picture, as for most edges of a model seen whole: the line's own steps.
    const int32_t dx = to.X - from.X;
    const int32_t dy = to.Y - from.Y;
    const int32_t ax = dx < 0 ? -dx : dx;
    const int32_t ay = dy < 0 ? -dy : dy;
    const int32_t n = ax > ay ? ax : ay;
    if (n == 0) return;
    ptrdiff_t index = static_cast<ptrdiff_t>(from.Y) * width + from.X;
    const double start = from.Depth;
    if (n == 1) {
      visit(index, start + tolerance >= FaceDepthAt(nearest[index]));
      return;
    }
    const bool xMajor = ax >= ay;
    const ptrdiff_t stepX = (dx > 0) - (dx < 0);
    const ptrdiff_t stepY = ((dy > 0) - (dy < 0)) * static_cast<ptrdiff_t>(width);
    const ptrdiff_t majorStep = xMajor ? stepX : stepY;
    const ptrdiff_t minorStep = xMajor ? stepY : stepX;
    const int64_t twoMajor = 2 * int64_t{n};
    const int64_t twoMinor = 2 * int64_t{xMajor ? ay : ax};
    const double change = static_cast<double>(to.Depth) - from.Depth;
    const double perStep = 1.0 / static_cast<double>(n);
    int64_t rest = n;
    for (int32_t i = 0; i < n; ++i) {
      const double depth = start + change * (static_cast<double>(i) * perStep);
      visit(index, depth + tolerance >= FaceDepthAt(nearest[index]));
      index += majorStep;
      rest += twoMinor;
      if (rest >= twoMajor) {
        rest -= twoMajor;
        index += minorStep;
      }
    }
    return;
  }
  TLineSteps steps;
  if (!ClipLineSteps(Scratch.Width, TClipRect{0, 0, Scratch.Width, Scratch.Height}, from.X, from.Y,
                     to.X, to.Y, steps)) {
    return;
  }
  const double start = from.Depth;
  const double change = static_cast<double>(to.Depth) - from.Depth;
  const double perStep = 1.0 / static_cast<double>(steps.Steps);
  ptrdiff_t index = steps.Index;
  int64_t rest = steps.Rest;
  for (int64_t s = 0; s < steps.Count; ++s) {
    const double depth = start + change * (static_cast<double>(steps.First + s) * perStep);
    visit(index, depth + tolerance >= FaceDepthAt(nearest[index]));
    index += steps.MajorStep;
    rest += steps.TwoMinor;
    if (rest >= steps.TwoMajor) {
      rest -= steps.TwoMajor;
      index += steps.MinorStep;
    }
  }
}

inline int64_t SquaredLength(int32_t a, int32_t b) {
  const TScreenVertex& from = Scratch.Screen[static_cast<size_t>(a)];
  const TScreenVertex& to = Scratch.Screen[static_cast<size_t>(b)];
  const int64_t dx = int64_t{to.X} - from.X;
  const int64_t dy = int64_t{to.Y} - from.Y;
  return dx * dx + dy * dy;
}

// Which of a table's edges a view draws.
enum class TEdgeChoice { All, Long, Short };

bool Chosen(TEdgeChoice choice, int32_t a, int32_t b) {
  if (choice == TEdgeChoice::All) return true;
  const bool isLong = SquaredLength(a, b) >= kShadedEdgeMinLength * kShadedEdgeMinLength;
  return isLong == (choice == TEdgeChoice::Long);
}

// Visits, in table order, the keys [0, count) of keys that name two stored vertices and that
// the choice takes.
template <typename TVisit>
void ForChosenEdges(const TEdgeKey* keys, int64_t begin, int64_t end, TEdgeChoice choice,
                    TVisit visit) {
  const uint32_t vertexCount = static_cast<uint32_t>(VertexCount);
  for (int64_t e = begin; e < end; ++e) {
    int32_t a;
    int32_t b;
    SplitEdgeKey(keys[e], a, b);
    if ((static_cast<uint32_t>(a) >= vertexCount) | (static_cast<uint32_t>(b) >= vertexCount)) {
      continue;
    }
    if (Chosen(choice, a, b)) visit(a, b);
  }
}

// The tables of edges a view draws over its faces, each with its choice.
struct TEdgeSet {
  const TEdgeKey* Keys;
  int64_t Count;
  TEdgeChoice Choice;
};

int EdgeSetsOf(TModelView view, TEdgeSet sets[2]) {
  const int64_t edgeCount = std::min<int64_t>(EdgeCount, Edges.Size());
  const TEdgeSet polylines{PolylineEdges.Data(), PolylineEdgeCount, TEdgeChoice::All};
  switch (view) {
    case TModelView::HiddenLines:
      sets[0] = {Edges.Data(), edgeCount, TEdgeChoice::All};
      return 1;
    case TModelView::Shaded:
      sets[0] = polylines;
      return PolylineEdgeCount > 0 ? 1 : 0;
    case TModelView::ShadedEdges:
      sets[0] = {Edges.Data(), edgeCount, TEdgeChoice::Long};
      sets[1] = {PolylineEdges.Data(), PolylineEdgeCount, TEdgeChoice::Short};
      return 2;
    case TModelView::SeeThrough:
      break;
  }
  return 0;
}

void MarkVisiblePixels(TModelView view) {
  Scratch.Visible.assign(Scratch.Nearest.size(), 0);
  uint8_t* visible = Scratch.Visible.data();
  TEdgeSet sets[2];
  const int count = EdgeSetsOf(view, sets);
  for (int s = 0; s < count; ++s) {
    const TEdgeSet& set = sets[s];
    InParts(set.Count, ShapeViewParts.Edges, [&](int64_t begin, int64_t end) {
      ForChosenEdges(set.Keys, begin, end, set.Choice, [&](int32_t a, int32_t b) {
        WalkEdge(a, b, [&](ptrdiff_t index, bool seen) {
          // Only ever set to 1, so the order of the threads' stores does not matter.
          if (seen && visible[index] == 0) {
            std::atomic_ref<uint8_t>(visible[index]).store(1, std::memory_order_relaxed);
          }
        });
      });
    });
  }
}

void ComposePicture(TRasterCanvas& canvas, TModelView view) {
  TColor* pixels = canvas.Pixels().data();
  const TFaceKey* nearest = Scratch.Nearest.data();
  const uint8_t* visible = Scratch.Visible.data();
  const int64_t total = static_cast<int64_t>(Scratch.Nearest.size());
  const bool shaded = view != TModelView::HiddenLines;
  InParts(total, ShapeViewParts.Pixels, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      if (visible[i] != 0) continue;
      const TFaceKey key = nearest[i];
      pixels[i] = shaded && key != 0 ? ShadePalette[key & kShadeBits] : kWhite;
    }
  });
}

}  // namespace

TViewPoint ViewPoint(float x, float y, float z) {
  const auto row = [x, y, z](int r) {
    const double r1 = ViewMatrix[4 * r], r2 = ViewMatrix[4 * r + 1], r3 = ViewMatrix[4 * r + 2];
    const double r4 = ViewMatrix[4 * r + 3];
    return static_cast<float>(((r1 * x + r2 * y) + r3 * z) + r4);
  };
  return {row(0), row(1), row(2)};
}

float StoredFaceDepth(float depth) {
  return DepthOfOrderedBits(OrderedDepthBits(depth));
}

float FineDepth(float x, float y, float z) {
  return ViewPoint(x, y, z).Depth;
}

double HiddenLineTolerance(int width) {
  return width > 0 ? kHiddenLineTolerancePixels * 16.0 / width : 0;
}

namespace {

// The normal (b - a) x (c - a) with the depths in pixels, its squared length, and the product
// of the sides' squared lengths.
struct TFaceNormal {
  double Z;
  double Squared;
  double Sides;
};

TFaceNormal NormalOf(const TViewPoint& a, const TViewPoint& b, const TViewPoint& c,
                     double depthScale) {
  const double ux = static_cast<double>(b.X) - a.X;
  const double uy = static_cast<double>(b.Y) - a.Y;
  const double uz = (static_cast<double>(b.Depth) - a.Depth) * depthScale;
  const double vx = static_cast<double>(c.X) - a.X;
  const double vy = static_cast<double>(c.Y) - a.Y;
  const double vz = (static_cast<double>(c.Depth) - a.Depth) * depthScale;
  const double nx = uy * vz - uz * vy;
  const double ny = uz * vx - ux * vz;
  const double nz = ux * vy - uy * vx;
  return {nz, (nx * nx + ny * ny) + nz * nz,
          ((ux * ux + uy * uy) + uz * uz) * ((vx * vx + vy * vy) + vz * vz)};
}

bool Flat(const TFaceNormal& n) {
  return !(n.Squared > kFlatFace * n.Sides) || !std::isfinite(n.Squared);
}

// ((16 - k) / 16)^2 for k = 1 .. 15: the squared cosines at which the grey index reaches k.
constexpr std::array<double, 15> kShadeSteps = [] {
  std::array<double, 15> steps{};
  for (int k = 1; k <= 15; ++k) steps[k - 1] = (16.0 - k) * (16.0 - k) / 256;
  return steps;
}();

}  // namespace

bool FaceIsFlat(const TViewPoint& a, const TViewPoint& b, const TViewPoint& c, double depthScale) {
  return Flat(NormalOf(a, b, c, depthScale));
}

int FaceShadeIndex(const TViewPoint& a, const TViewPoint& b, const TViewPoint& c,
                   double depthScale) {
  const TFaceNormal n = NormalOf(a, b, c, depthScale);
  if (Flat(n)) return -1;
  // Floor(16 (1 - |cos t|)) >= k exactly when cos^2 t <= ((16 - k) / 16)^2, and cos^2 t is
  // Z^2 / Squared: no root and no division.
  const double z2 = n.Z * n.Z;
  int index = 0;
  for (const double step : kShadeSteps) index += z2 <= step * n.Squared;
  return index;
}

void DrawShapeView() {
  Scratch.Drawn = false;
  if (!Vertices.HasStorage() || VertexCount <= 0) return;
  if (ViewerSurface == nullptr || !FacesKept || FaceCount == 0) {
    DrawWireframe();
    return;
  }
  const TModelView view = ModelView;
  TEdgeSet sets[2];
  const bool lines = EdgeSetsOf(view, sets) > 0;
  if (lines) {
    DrawWireframe();
  } else {
    EnsureProjection();
  }
  TRasterCanvas& canvas = ViewerSurface->PaintBoxCanvas();
  Scratch.Width = canvas.Width();
  Scratch.Height = canvas.Height();
  Scratch.View = view;
  Scratch.Tolerance = HiddenLineTolerance(ViewerSurface->OuterWidth());
  Scratch.DepthScale = ViewerSurface->OuterWidth() / 16.0;
  ProjectScreenVertices();
  FindNearestFaces(Scratch.Width, Scratch.Height, ViewerSurface->OuterWidth());
  MarkVisiblePixels(view);
  ComposePicture(canvas, view);
  Scratch.Drawn = true;
}

bool ShapeDrawingShown(int width, int height) {
  return Scratch.Drawn && ProjectionValid && width == Scratch.Width && height == Scratch.Height &&
         Scratch.Screen.size() == static_cast<size_t>(VertexCount);
}

void VisitShapeDrawing(int width, int height,
                       const std::function<void(const TShadedTriangle&)>& visitFace,
                       const std::function<void(const TVisiblePiece&)>& visitSegment) {
  if (!ShapeDrawingShown(width, height)) return;
  const TScreenVertex* screen = Scratch.Screen.data();
  if (Scratch.View != TModelView::HiddenLines) {
    // Painter's order: the farthest first, by the sum of the corners' depths.
    std::vector<std::pair<double, int64_t>> order;
    const int32_t* faces = Faces.Data();
    for (int64_t t = 0; t < FaceCount; ++t) {
      const int32_t* f = faces + 3 * t;
      const TScreenVertex& a = screen[f[0]];
      const TScreenVertex& b = screen[f[1]];
      const TScreenVertex& c = screen[f[2]];
      if (std::max({a.X, b.X, c.X}) < 0 || std::max({a.Y, b.Y, c.Y}) < 0 ||
          std::min({a.X, b.X, c.X}) >= width || std::min({a.Y, b.Y, c.Y}) >= height) {
        continue;
      }
      const Int128 area = Int128(int64_t{b.X} - a.X) * (int64_t{c.Y} - a.Y) -
                          Int128(int64_t{b.Y} - a.Y) * (int64_t{c.X} - a.X);
      if (area == 0 || FaceShadeIndex(ViewPointOf(f[0]), ViewPointOf(f[1]), ViewPointOf(f[2]),
                                      Scratch.DepthScale) < 0) {
        continue;
      }
      order.emplace_back((static_cast<double>(a.Depth) + b.Depth) + c.Depth, t);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& p, const auto& q) { return p.first < q.first; });
    for (const auto& [depth, t] : order) {
      const int32_t* f = faces + 3 * t;
      const int shade = FaceShadeIndex(ViewPointOf(f[0]), ViewPointOf(f[1]), ViewPointOf(f[2]),
                                       Scratch.DepthScale);
      visitFace({{screen[f[0]].X, screen[f[1]].X, screen[f[2]].X},
                 {screen[f[0]].Y, screen[f[1]].Y, screen[f[2]].Y},
                 ShadePalette[shade]});
    }
  }
  TEdgeSet sets[2];
  const int count = EdgeSetsOf(Scratch.View, sets);
  const int32_t* projected = Projected.Data();
  for (int s = 0; s < count; ++s) {
    ForChosenEdges(sets[s].Keys, 0, sets[s].Count, sets[s].Choice, [&](int32_t a, int32_t b) {
      const int64_t depthSum =
          int64_t{projected[3 * int64_t{a} + 2]} + projected[3 * int64_t{b} + 2];
      const TColor color = ShadePalette[std::clamp<int64_t>(depthSum, 0, 15)];
      // The pieces: runs of visible pixels, each ended by the pixel after its last.
      ptrdiff_t first = -1;
      const auto piece = [&](int32_t x, int32_t y) {
        visitSegment({static_cast<int32_t>(first % width), static_cast<int32_t>(first / width), x,
                      y, color});
        first = -1;
      };
      WalkEdge(a, b, [&](ptrdiff_t index, bool seen) {
        if (seen && first < 0) {
          first = index;
        } else if (!seen && first >= 0) {
          piece(static_cast<int32_t>(index % width), static_cast<int32_t>(index / width));
        }
      });
      // A piece still open runs on to the edge's end point (the picture clips what lies
      // beyond it).
      if (first >= 0) piece(screen[b].X, screen[b].Y);
    });
  }
}

void ResetShapeViewState() {
  Scratch = TShapeScratch{};
  ShapeViewParts = TShapeViewParts{};
}
