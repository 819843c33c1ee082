#include "geometry/AffineMatrix.h"

#include <cmath>

TAffineMatrix ViewMatrix;
TAffineMatrix ModelMatrix;
TAffineMatrix DragMatrix;

const Extended DegToRad = 0.0174532925L;

namespace {

// Entry positions in storage order.
enum : int { X1, X2, X3, X4, Y1, Y2, Y3, Y4, Z1, Z2, Z3, Z4 };

// The exact product of two singles (48 significant bits fit the 64-bit significand).
inline Extended Product(float a, float b) {
  return static_cast<Extended>(a) * static_cast<Extended>(b);
}

struct TCosSin {
  float C;
  float S;
};

// The angle is rounded to single before its cosine and sine are taken, so 90 degrees gives
// a tiny negative cosine, not 0.
TCosSin RotationCosSin(float angle) {
  const float radians = RoundToSingle(static_cast<Extended>(angle) * DegToRad);
  const Extended a = radians;
  return {RoundToSingle(cosl(a)), RoundToSingle(sinl(a))};
}

// Rows p and q become c*p + s*q and c*q - s*p. All eight results are rounded before any is
// stored, so an overflow leaves the matrix as it was.
void RotateRows(TAffineMatrix& m, int p, int q, float angle) {
  const TCosSin cs = RotationCosSin(angle);
  float newP[4];
  float newQ[4];
  for (int j = 0; j < 4; ++j) {
    newP[j] = RoundToSingle(Product(cs.C, m[p + j]) + Product(cs.S, m[q + j]));
    newQ[j] = RoundToSingle(Product(cs.C, m[q + j]) - Product(cs.S, m[p + j]));
  }
  for (int j = 0; j < 4; ++j) {
    m[p + j] = newP[j];
    m[q + j] = newQ[j];
  }
}

}  // namespace

void SetIdentity(TAffineMatrix& m) {
  for (float& entry : m.M) entry = 0.0f;
  ResetDiagonal(m);
}

void ResetDiagonal(TAffineMatrix& m) {
  m[X1] = 1.0f;
  m[Y2] = 1.0f;
  m[Z3] = 1.0f;
}

void ScaleMatrix(TAffineMatrix& m, float sx, float sy, float sz) {
  const float factors[3] = {sx, sy, sz};
  for (int i = 0; i < 12; ++i) m[i] = RoundToSingle(Product(m[i], factors[i / 4]));
}

void TranslateMatrix(TAffineMatrix& m, float tx, float ty, float tz) {
  m[X4] = RoundToSingle(static_cast<Extended>(m[X4]) + static_cast<Extended>(tx));
  m[Y4] = RoundToSingle(static_cast<Extended>(m[Y4]) + static_cast<Extended>(ty));
  m[Z4] = RoundToSingle(static_cast<Extended>(m[Z4]) + static_cast<Extended>(tz));
}

void RotateAboutX(TAffineMatrix& m, float angle) {
  RotateRows(m, Y1, Z1, angle);
}

void RotateAboutY(TAffineMatrix& m, float angle) {
  RotateRows(m, X1, Z1, angle);
}

void TurnToFirstOrientation(TAffineMatrix& m) {
  RotateAboutX(m, kFirstTurnDegrees);
  RotateAboutY(m, kFirstTurnDegrees);
}

void ComposeMatrix(TAffineMatrix& target, const TAffineMatrix& source) {
  // Source may be Target itself: both are read in full before anything is stored.
  const TAffineMatrix s = source;
  const TAffineMatrix t = target;
  float result[12];
  for (int r = 0; r < 3; ++r) {
    const int row = 4 * r;
    for (int j = 0; j < 4; ++j) {
      Extended sum = Product(s[row], t[X1 + j]) + Product(s[row + 1], t[Y1 + j]);
      sum += Product(s[row + 2], t[Z1 + j]);
      if (j == 3) sum += static_cast<Extended>(s[row + 3]);
      result[row + j] = RoundToSingle(sum);
    }
  }
  for (int i = 0; i < 12; ++i) target[i] = result[i];
}

void ResetAffineState() {
  ViewMatrix = TAffineMatrix{};
  ModelMatrix = TAffineMatrix{};
  DragMatrix = TAffineMatrix{};
}
