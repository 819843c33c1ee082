#pragma once
// The views that show a model's shape from its faces (FaceTable.h): hidden lines, shaded, and
// shaded with edges. Each is drawn on the projection of the see-through drawing: a face
// covers the pixels whose integer positions lie inside the triangle of its corners' projected
// pixels (on an edge between two faces, the one to which the edge is a top or left edge:
// exactly one of them), at a depth interpolated over the triangle from its corners' fine
// depths. The pixels' order of work never matters (every pixel keeps the nearest face, and
// ties between faces are broken by their grey), so every thread count draws the same picture.
//
// Hidden lines: the see-through picture with every pixel left white where no edge drawn
// through it is visible; an edge is visible at a pixel unless a face there lies nearer than
// the edge by more than the tolerance. Shaded: every pixel shows the grey of its nearest face,
// white where there is none; the pixels where a polyline is visible keep the see-through
// picture's grey. Shaded with edges: the shaded picture with the see-through picture's grey
// wherever an edge projected at least kShadedEdgeMinLength pixels long, or a polyline, is
// visible.

#include <cstdint>
#include <functional>

#include "platform/Color.h"
#include "view/ModelView.h"

// A model point under ViewMatrix before the floors of the projection: screen x and y in
// pixels and the fine depth, each row's ((r1 * x + r2 * y) + r3 * z) + r4 in double precision
// (every product of two singles is exact there), rounded to single. The projection's integers
// are their floors, but for rounding.
struct TViewPoint {
  float X;
  float Y;
  float Depth;
};
TViewPoint ViewPoint(float x, float y, float z);
float FineDepth(float x, float y, float z);  // ViewPoint(x, y, z).Depth

// A face's depth at a pixel as the views keep it: the single-precision depth with the four
// lowest bits of its magnitude's order cleared (towards the far side), which leaves room for
// the face's grey beside it.
float StoredFaceDepth(float depth);

// How far an edge may lie behind a face at a pixel and still be drawn, in depth units: the
// depth of kHiddenLineTolerancePixels pixels' distance for a window of outer width width
// (16 / width a pixel). The projection floors the corners' positions and a line's pixels lie
// up to half a pixel beside it, so an edge and its own faces differ there by about a pixel's
// distance at a slope of 45 degrees, three at 70.
inline constexpr int kHiddenLineTolerancePixels = 3;
double HiddenLineTolerance(int width);

// The edges shaded-with-edges draws: at least this long on the screen, in pixels.
inline constexpr int64_t kShadedEdgeMinLength = 4;

// The grey index of the triangle with corners a, b, c (view points) with a light at the eye:
// Floor(16 (1 - |cos t|)), at most 15, where t is the angle between the triangle's normal
// n = (b - a) x (c - a) and the line of sight, in double precision with the depths times
// depthScale (W / 16, the pixels a depth unit spans), so that all three axes count pixels;
// either side of a face alike. It is counted as the number of k = 1 .. 15 with
// n_z^2 <= ((16 - k) / 16)^2 |n|^2. -1 for a flat triangle, which draws and hides nothing:
// one whose |n|^2 is at most kFlatFace times the product of its two sides' squared lengths
// (the squared sine between them: points on a line, as single precision rounds them).
inline constexpr double kFlatFace = 1e-12;
int FaceShadeIndex(const TViewPoint& a, const TViewPoint& b, const TViewPoint& c,
                   double depthScale);
bool FaceIsFlat(const TViewPoint& a, const TViewPoint& b, const TViewPoint& c, double depthScale);

// Redraw's drawing pass for every view but the see-through one (which is DrawWireframe), on
// the paint box: projects as DrawWireframe does, and draws the see-through lines first where
// the view shows any. Without faces kept for the model (FacesKept false), or without a face (a
// model of polylines), nothing occludes or shades: the see-through picture.
void DrawShapeView();

// The vector drawing of the last shape view pass, for the SVG export, on a width x height
// picture. visitFace: the faces that cover a pixel, as filled triangles of their corners'
// projected pixels in their grey, farthest first (by the sum of their corners' fine depths,
// then in table order), for the shaded views. visitSegment: the visible pieces of the edges the
// view draws, in table order, each from its first visible pixel to the pixel after its last
// one, in the edge's see-through grey. Nothing when the last pass drew no shape view.
// Whether the last drawing pass was a shape view's on a width x height picture, with faces.
bool ShapeDrawingShown(int width, int height);
struct TVisiblePiece {
  int32_t X0, Y0;  // its first pixel
  int32_t X1, Y1;  // the pixel after its last
  TColor Color;
};
struct TShadedTriangle {
  int32_t X[3];
  int32_t Y[3];
  TColor Color;
};
void VisitShapeDrawing(int width, int height,
                       const std::function<void(const TShadedTriangle&)>& visitFace,
                       const std::function<void(const TVisiblePiece&)>& visitSegment);

// The passes work side by side in parts of about these many faces, edges and pixels (with
// more than one thread; tests lower them so that small models run in many parts).
struct TShapeViewParts {
  int64_t Faces = 16384;
  int64_t Edges = 32768;
  int64_t Pixels = int64_t{1} << 16;
};
extern TShapeViewParts ShapeViewParts;

// Back to program start: the passes' scratch released, the parts as above.
void ResetShapeViewState();
