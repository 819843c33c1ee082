#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "geometry/AffineMatrix.h"
#include "geometry/GeometryReset.h"
#include "platform/Errors.h"

namespace {

// Storage positions of the twelve entries.
enum : int { X1, X2, X3, X4, Y1, Y2, Y3, Y4, Z1, Z2, Z3, Z4 };

TAffineMatrix MatrixOf(const float (&values)[12]) {
  TAffineMatrix m;
  for (int i = 0; i < 12; ++i) m[i] = values[i];
  return m;
}

void ExpectMatrix(const TAffineMatrix& actual, const TAffineMatrix& expected) {
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(actual[i], expected[i]) << "entry " << i;
  }
}

// A single from an extended value, as the test's own rounding.
float Single(long double v) {
  return static_cast<float>(v);
}

// Cosine and sine of an angle in degrees, formed the documented way: the angle in radians
// rounded to single first, then each function value rounded.
void CosSin(float degrees, float& c, float& s) {
  const float radians = Single(static_cast<long double>(degrees) * 0.0174532925L);
  c = Single(std::cos(static_cast<long double>(radians)));
  s = Single(std::sin(static_cast<long double>(radians)));
}

void ExpectFault(const std::string& message, const std::function<void()>& action) {
  try {
    action();
    ADD_FAILURE() << "no fault raised";
  } catch (const EError& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

const TAffineMatrix kIdentity = MatrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
// A matrix with no zero entry, so every product shows.
const TAffineMatrix kBusy = MatrixOf({2, -3, 5, 7, 0.5f, 11, -13, 17, 19, 0.25f, -23, 29});

class AffineMatrixTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGeometryLayer(); }
};

TEST_F(AffineMatrixTest, ProgramStartHoldsZeroMatrices) {
  const TAffineMatrix zero;
  ExpectMatrix(ViewMatrix, zero);
  ExpectMatrix(ModelMatrix, zero);
  ExpectMatrix(DragMatrix, zero);
}

TEST_F(AffineMatrixTest, DegToRadIsTheTenDigitFactor) {
  EXPECT_EQ(DegToRad, 0.0174532925L);
  EXPECT_NE(DegToRad, 3.14159265358979323846L / 180);
}

TEST_F(AffineMatrixTest, SetIdentityClearsAnyHistory) {
  TAffineMatrix m = kBusy;
  SetIdentity(m);
  ExpectMatrix(m, kIdentity);
}

TEST_F(AffineMatrixTest, ResetDiagonalChangesOnlyTheDiagonal) {
  TAffineMatrix m = kBusy;
  ResetDiagonal(m);
  TAffineMatrix expected = kBusy;
  expected[X1] = expected[Y2] = expected[Z3] = 1;
  ExpectMatrix(m, expected);
}

TEST_F(AffineMatrixTest, InitialOrientationOfTwentyDegrees) {
  float c, s;
  CosSin(20, c, s);
  ASSERT_NEAR(c, 0.9396926, 1e-7);
  ASSERT_NEAR(s, 0.3420201, 1e-7);
  const long double lc = c;
  const long double ls = s;
  const TAffineMatrix expected = MatrixOf({c, Single(-ls * ls), Single(ls * lc), 0,  //
                                           0, c, s, 0,                               //
                                           -s, Single(-lc * ls), Single(lc * lc), 0});
  ResetDiagonal(ModelMatrix);
  RotateAboutX(ModelMatrix, 20);
  RotateAboutY(ModelMatrix, 20);
  ExpectMatrix(ModelMatrix, expected);
}

TEST_F(AffineMatrixTest, NinetyDegreesKeepsATinyNegativeCosine) {
  float c, s;
  CosSin(90, c, s);
  ASSERT_LT(c, 0);
  ASSERT_GT(c, -1e-7);
  ASSERT_EQ(s, 1);
  TAffineMatrix m = kIdentity;
  RotateAboutX(m, 90);
  ExpectMatrix(m, MatrixOf({1, 0, 0, 0, 0, c, 1, 0, 0, -1, c, 0}));
}

// R_X turns +Z toward +Y; R_Y turns +Z toward +X (the signs the drag directions rely on).
TEST_F(AffineMatrixTest, RotationSigns) {
  float c, s;
  CosSin(30, c, s);
  TAffineMatrix m = kIdentity;
  RotateAboutX(m, 30);
  ExpectMatrix(m, MatrixOf({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0}));
  m = kIdentity;
  RotateAboutY(m, 30);
  ExpectMatrix(m, MatrixOf({c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0}));
}

// The rotation acts after the matrix: column 4 turns as well, each entry one extended sum.
TEST_F(AffineMatrixTest, RotationActsAfterTheMatrix) {
  float c, s;
  CosSin(37.5f, c, s);
  TAffineMatrix m = kBusy;
  RotateAboutX(m, 37.5f);
  TAffineMatrix expected = kBusy;
  for (int j = 0; j < 4; ++j) {
    const long double y = kBusy[Y1 + j];
    const long double z = kBusy[Z1 + j];
    expected[Y1 + j] = Single(c * y + s * z);
    expected[Z1 + j] = Single(c * z - s * y);
  }
  ExpectMatrix(m, expected);
}

TEST_F(AffineMatrixTest, ScaleActsOnEveryRowTranslationIncluded) {
  TAffineMatrix m = kBusy;
  m[X4] = 10;
  ScaleMatrix(m, 2, -0.5f, 3);
  EXPECT_EQ(m[X4], 20);
  for (int i = 0; i < 12; ++i) {
    const float factor = i < 4 ? 2 : (i < 8 ? -0.5f : 3);
    const float before = i == X4 ? 10 : kBusy[i];
    EXPECT_EQ(m[i], Single(static_cast<long double>(before) * factor)) << "entry " << i;
  }
}

TEST_F(AffineMatrixTest, TranslateMovesOnlyColumnFour) {
  TAffineMatrix m = kBusy;
  TranslateMatrix(m, 0.1f, -100, 1e-3f);
  TAffineMatrix expected = kBusy;
  expected[X4] = Single(static_cast<long double>(kBusy[X4]) + 0.1f);
  expected[Y4] = Single(static_cast<long double>(kBusy[Y4]) - 100);
  expected[Z4] = Single(static_cast<long double>(kBusy[Z4]) + 1e-3f);
  ExpectMatrix(m, expected);
}

TEST_F(AffineMatrixTest, ComposeWithTheIdentityBothWays) {
  TAffineMatrix target = kBusy;
  ComposeMatrix(target, kIdentity);
  ExpectMatrix(target, kBusy);
  target = kIdentity;
  ComposeMatrix(target, kBusy);
  ExpectMatrix(target, kBusy);
}

// Target := Source o Target, each entry the extended sum in the documented order.
TEST_F(AffineMatrixTest, ComposeAppliesSourceAfterTarget) {
  const TAffineMatrix source =
      MatrixOf({0.1f, 0.2f, 0.3f, 0.4f, -1.5f, 2.5f, 1e-3f, 3, 7, 1e5f, -0.7f, 0.9f});
  TAffineMatrix target = kBusy;
  ComposeMatrix(target, source);
  TAffineMatrix expected;
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 4; ++j) {
      long double v = static_cast<long double>(source[4 * r]) * kBusy[X1 + j] +
                      static_cast<long double>(source[4 * r + 1]) * kBusy[Y1 + j];
      v += static_cast<long double>(source[4 * r + 2]) * kBusy[Z1 + j];
      if (j == 3) v += source[4 * r + 3];
      expected[4 * r + j] = Single(v);
    }
  }
  ExpectMatrix(target, expected);

  // Scaling by 2, then moving by 1: x' = 2x + 1, not 2(x + 1).
  target = MatrixOf({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0});
  ComposeMatrix(target, MatrixOf({1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(target[X4], 1);
  EXPECT_EQ(target[X1], 2);
}

TEST_F(AffineMatrixTest, ComposeWithItselfUsesTheOldValues) {
  TAffineMatrix m = MatrixOf({1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0});
  ComposeMatrix(m, m);
  ExpectMatrix(m, MatrixOf({1, 2, 0, 2, 0, 1, 0, 0, 0, 0, 1, 0}));
}

// A fault ends the operation: rotation and composition form every result before storing
// any; scaling and translation store in storage order.
TEST_F(AffineMatrixTest, FaultsLeaveTheDocumentedState) {
  const std::string overflow = "Floating point overflow";
  {
    TAffineMatrix m = kIdentity;
    m[Y1] = 3e38f;
    m[Z1] = 3e38f;
    const TAffineMatrix before = m;
    ExpectFault(overflow, [&] { RotateAboutX(m, 45); });
    ExpectMatrix(m, before);
  }
  {
    TAffineMatrix m = kBusy;
    m[X1] = 3e38f;
    m[Z1] = 3e38f;
    const TAffineMatrix before = m;
    ExpectFault(overflow, [&] { RotateAboutY(m, 45); });
    ExpectMatrix(m, before);
  }
  {
    TAffineMatrix target = kBusy;
    target[Z4] = 3e38f;
    ExpectFault(overflow, [&] {
      ComposeMatrix(target, MatrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0}));
    });
    TAffineMatrix before = kBusy;
    before[Z4] = 3e38f;
    ExpectMatrix(target, before);
  }
  {
    // Scaling by 1e30 a matrix whose X4 holds 1e10: X1 .. X3 are already scaled.
    TAffineMatrix m = kIdentity;
    m[X4] = 1e10f;
    ExpectFault(overflow, [&] { ScaleMatrix(m, 1e30f, 2, 2); });
    ExpectMatrix(m, MatrixOf({1e30f, 0, 0, 1e10f, 0, 1, 0, 0, 0, 0, 1, 0}));
  }
  {
    TAffineMatrix m = kBusy;
    m[Y4] = 3e38f;
    ExpectFault(overflow, [&] { TranslateMatrix(m, 1, 3e38f, 1); });
    TAffineMatrix expected = kBusy;
    expected[X4] = kBusy[X4] + 1;
    expected[Y4] = 3e38f;
    ExpectMatrix(m, expected);
  }
}

}  // namespace
