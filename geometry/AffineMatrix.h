#pragma once
// The three 3x4 affine matrices and their operations. Every operation computes in 80-bit
// extended precision (products of singles are exact there, sums are rounded to extended in
// the stated order) and rounds to single only where it stores a matrix entry. A stored
// value beyond the single range raises "Floating point overflow".

#include <cstdint>

#include "platform/FloatingPoint.h"

// Twelve singles, row by row: X1 X2 X3 X4, Y1 Y2 Y3 Y4, Z1 Z2 Z3 Z4 (column 4 is the
// translation; the fourth row 0 0 0 1 is implied).
struct TAffineMatrix {
  float M[12] = {};
  float& operator[](int i) { return M[i]; }
  float operator[](int i) const { return M[i]; }
};

// Model coordinates to screen x, screen y and depth; rebuilt by every Redraw.
extern TAffineMatrix ViewMatrix;
// Orientation and pan of the model; set up by the load, changed by drags and scroll bars.
extern TAffineMatrix ModelMatrix;
// Rotation step of one drag-over event.
extern TAffineMatrix DragMatrix;

// Degrees to radians: the extended value nearest to 0.0174532925 (not pi / 180).
extern const Extended DegToRad;

// X1 = Y2 = Z3 = 1, the other nine 0.
void SetIdentity(TAffineMatrix& m);
// X1 = Y2 = Z3 = 1, the other nine unchanged.
void ResetDiagonal(TAffineMatrix& m);
// M := diag(sx, sy, sz) * M: each row, translation included, times its factor; entries are
// stored in storage order, so an overflow leaves the earlier ones updated.
void ScaleMatrix(TAffineMatrix& m, float sx, float sy, float sz);
// X4 += tx, Y4 += ty, Z4 += tz, each sum rounded and stored in that order.
void TranslateMatrix(TAffineMatrix& m, float tx, float ty, float tz);
// M := R * M for a rotation by angle degrees; a fault leaves M unchanged.
// R_X = [[1,0,0],[0,c,s],[0,-s,c]], R_Y = [[c,0,s],[0,1,0],[-s,0,c]] with a, c and s each
// rounded to single.
void RotateAboutX(TAffineMatrix& m, float angle);
void RotateAboutY(TAffineMatrix& m, float angle);
// The turn a model is first shown in: M := R_Y * R_X * M, both by kFirstTurnDegrees. The
// callers reset M first (a load its diagonal, the fitted view all of it).
inline constexpr float kFirstTurnDegrees = 20;
void TurnToFirstOrientation(TAffineMatrix& m);
// Target := Source o Target (Source applied after Target); a fault leaves Target unchanged.
void ComposeMatrix(TAffineMatrix& target, const TAffineMatrix& source);

// Projects count vertices (x, y, z singles at source[3i..3i+2]) through ViewMatrix into
// destination[3i..3i+2] = Floor of each row's ((r1*x + r2*y) + r3*z) + r4 in extended
// precision, from the last vertex down to vertex 0. Values beyond the 32-bit range saturate;
// a value that is not a number raises "Invalid floating point operation", leaving the values
// already written in place.
void TransformVertices(const float* source, int32_t count, int32_t* destination);

// Back to program start: all three matrices zero.
void ResetAffineState();
