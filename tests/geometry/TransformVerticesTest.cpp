#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "geometry/GeometryReset.h"
#include "platform/Errors.h"
#include "tests/PathWatch.h"

namespace {

constexpr int32_t kUntouched = 0x5A5A5A5A;

// The plain extended evaluation, one value at a time: ((r1*x + r2*y) + r3*z) + r4, floored,
// saturated to the 32-bit range.
int32_t ReferenceRow(const TAffineMatrix& m, int row, float x, float y, float z) {
  const float* r = m.M + 4 * row;
  long double v = static_cast<long double>(r[0]) * x;
  v += static_cast<long double>(r[1]) * y;
  v += static_cast<long double>(r[2]) * z;
  v += r[3];
  const long double f = std::floor(v);
  if (std::isnan(f)) return kUntouched;  // no value: the projection raises instead
  if (f >= 2147483647.0L) return std::numeric_limits<int32_t>::max();
  if (f <= -2147483648.0L) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(f);
}

std::vector<int32_t> Reference(const TAffineMatrix& m, const std::vector<float>& vertices) {
  std::vector<int32_t> out(vertices.size());
  for (size_t i = 0; i < vertices.size(); i += 3) {
    for (int k = 0; k < 3; ++k) {
      out[i + k] = ReferenceRow(m, k, vertices[i], vertices[i + 1], vertices[i + 2]);
    }
  }
  return out;
}

std::vector<int32_t> Project(const std::vector<float>& vertices) {
  std::vector<int32_t> out(vertices.size(), kUntouched);
  TransformVertices(vertices.data(), static_cast<int32_t>(vertices.size() / 3), out.data());
  return out;
}

TAffineMatrix MatrixOf(const float (&values)[12]) {
  TAffineMatrix m;
  for (int i = 0; i < 12; ++i) m[i] = values[i];
  return m;
}

class TransformVerticesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGeometryLayer(); }
};

struct FloorCase {
  const char* name;
  float value;
  int32_t expected;
};

TEST_F(TransformVerticesTest, FloorsEachRow) {
  const FloorCase cases[] = {
      {"NegativeHalf", -0.5f, -1},
      {"ExactInteger", 2.0f, 2},
      {"BelowNextInteger", 2.9f, 2},
      {"NegativeInteger", -3.0f, -3},
      {"TinyNegative", -1e-30f, -1},
      {"TinyPositive", 1e-30f, 0},
      {"AboveRange", 3e9f, std::numeric_limits<int32_t>::max()},
      {"BelowRange", -3e9f, std::numeric_limits<int32_t>::min()},
      {"LowestInteger", -2147483648.0f, std::numeric_limits<int32_t>::min()},
  };
  // Row X passes x through, row Y adds 0.25, row Z negates.
  ViewMatrix = MatrixOf({1, 0, 0, 0, 1, 0, 0, 0.25f, -1, 0, 0, 0});
  for (const FloorCase& c : cases) {
    const std::vector<float> vertex = {c.value, 7, 9};
    const std::vector<int32_t> out = Project(vertex);
    EXPECT_EQ(out[0], c.expected) << c.name;
    EXPECT_EQ(out[1], ReferenceRow(ViewMatrix, 1, c.value, 7, 9)) << c.name;
    EXPECT_EQ(out[2], ReferenceRow(ViewMatrix, 2, c.value, 7, 9)) << c.name;
  }
}

TEST_F(TransformVerticesTest, CountZeroWritesNothing) {
  SetIdentity(ViewMatrix);
  const float vertex[3] = {1, 2, 3};
  int32_t out[3] = {kUntouched, kUntouched, kUntouched};
  TransformVertices(vertex, 0, out);
  EXPECT_EQ(out[0], kUntouched);
  EXPECT_EQ(out[1], kUntouched);
  EXPECT_EQ(out[2], kUntouched);
}

// Vertices are taken from the last down: a value that is not a number stops the projection
// with the vertices above it (across blocks) and its own earlier rows written. Large counts
// stream their values past the caches, from an aligned destination only.
struct TNotANumberCase {
  const char* name;
  int count;
  int failing;
  int destinationOffset;  // entries between an aligned start and the destination
};

TEST_F(TransformVerticesTest, NotANumberStopsWithTheValuesAboveWritten) {
  const TNotANumberCase cases[] = {
      {"InsideABlock", 1000, 300, 0},       {"LastOfABlock", 1000, 511, 0},
      {"FirstOfABlock", 1000, 512, 0},      {"TopVertex", 1000, 999, 0},
      {"Streamed", 300000, 1000, 0},        {"StreamedNearTheTop", 300000, 299800, 0},
      {"UnalignedLarge", 300000, 70000, 1},
  };
  ViewMatrix = MatrixOf({1, 0, 0, 5, 0, 1, 0, 5, 0, 0, 1, 5});
  for (const TNotANumberCase& c : cases) {
    std::vector<float> vertices(3 * c.count);
    for (int i = 0; i < 3 * c.count; ++i) vertices[i] = static_cast<float>(i % 97) * 0.5f;
    // Row X gives +infinity (saturated), row Y 0 * infinity.
    vertices[3 * c.failing] = std::numeric_limits<float>::infinity();
    std::vector<int32_t> storage(3 * c.count + 4, kUntouched);
    int32_t* const out = storage.data() + c.destinationOffset;
    try {
      TransformVertices(vertices.data(), c.count, out);
      ADD_FAILURE() << c.name << ": no fault raised";
    } catch (const EError& e) {
      EXPECT_EQ(e.Message(), "Invalid floating point operation") << c.name;
    }
    const std::vector<int32_t> expected = Reference(ViewMatrix, vertices);
    for (int i = 0; i < 3 * c.count; ++i) {
      // Row X of the failing vertex and every vertex above it.
      const bool written = i == 3 * c.failing || i >= 3 * c.failing + 3;
      ASSERT_EQ(out[i], written ? expected[i] : kUntouched) << c.name << ": entry " << i;
    }
  }
}

TEST_F(TransformVerticesTest, InfinityTimesZeroIsNotANumber) {
  ViewMatrix = MatrixOf({0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  const std::vector<float> vertex = {std::numeric_limits<float>::infinity(), 1, 1};
  EXPECT_THROW(Project(vertex), EError);
}

// The projection must give the extended result everywhere, above all where the two
// precisions disagree on the side of an integer.
struct DifferentialCase {
  const char* name;
  TAffineMatrix matrix;
  std::vector<float> vertices;
};

float RandomSigned(std::mt19937& rng, float scale) {
  return std::uniform_real_distribution<float>(-scale, scale)(rng);
}

std::vector<DifferentialCase> DifferentialCases() {
  std::vector<DifferentialCase> cases;
  std::mt19937 rng(12345);
  {
    // A view like the drawing's: a turned model, scaled, centred in a window.
    DifferentialCase c{"TypicalView", {}, {}};
    SetIdentity(c.matrix);
    RotateAboutX(c.matrix, 20);
    RotateAboutY(c.matrix, 20);
    ScaleMatrix(c.matrix, 312.5f, 312.5f, 10);
    TranslateMatrix(c.matrix, 400, 300, 0);
    for (int i = 0; i < 3 * 20011; ++i) c.vertices.push_back(RandomSigned(rng, 1.5f));
    cases.push_back(c);
  }
  for (const float zoom : {3e4f, 1e12f}) {
    // Zoomed in: values beyond single precision's reach, then beyond the 32-bit range.
    DifferentialCase c{zoom < 1e6f ? "ZoomedIn" : "ZoomedFarIn", {}, {}};
    SetIdentity(c.matrix);
    RotateAboutX(c.matrix, 20);
    RotateAboutY(c.matrix, 20);
    ScaleMatrix(c.matrix, zoom, zoom, 10);
    TranslateMatrix(c.matrix, 400, 300, 0);
    for (int i = 0; i < 3 * 4001; ++i) c.vertices.push_back(RandomSigned(rng, 1.5f));
    cases.push_back(c);
  }
  {
    // Integer and half-integer coordinates through integer and half-integer coefficients:
    // many values land exactly on integers.
    DifferentialCase c{"ExactIntegers", MatrixOf({1, 2, -1, 3, 0.5f, -1, 4, -7, 0, 0, -1, 0}), {}};
    std::uniform_int_distribution<int> grid(-40, 40);
    for (int i = 0; i < 3 * 5003; ++i) c.vertices.push_back(grid(rng) * 0.5f);
    cases.push_back(c);
  }
  {
    // Integer coordinates through an integer view (every value exactly an integer), among
    // integer sums too large for a double to hold exactly: a 2^36 coefficient makes
    // r1*x + r2*y round while the extended sum keeps it, and r3*z takes the large part away.
    DifferentialCase c{"IntegerView", MatrixOf({2, 0, 0, 400, 0, -2, 0, 300, 0, 0, 1, 0}), {}};
    std::uniform_int_distribution<int> grid(-200, 200);
    for (int i = 0; i < 3 * 3000; ++i) c.vertices.push_back(static_cast<float>(grid(rng)));
    cases.push_back(c);
    DifferentialCase large{
        "IntegerSumsBeyondDouble",
        MatrixOf({0x1p36f, 3, -0x1p36f, 0, 1, 1, 1, 0.5f, 0x1p36f, 1, -0x1p36f, -1}),
        {}};
    for (int i = 0; i < 3000; ++i) {
      const float big = static_cast<float>(grid(rng) + (1 << 23));
      large.vertices.insert(large.vertices.end(), {big, static_cast<float>(grid(rng)), big});
    }
    cases.push_back(large);
  }
  {
    // r1*x is an integer and r2*y a tiny offset below the double's resolution there: the
    // double sum rounds onto the integer while the extended one stays on its side.
    DifferentialCase c{"WithinTinyOfIntegers",
                       MatrixOf({1, 1e-14f, 0, 0, 1, -1e-14f, 1e-13f, 0, 1, 1e-12f, -1e-12f, 0}),
                       {}};
    std::uniform_int_distribution<int> whole(-100000, 100000);
    std::uniform_int_distribution<int> sign(-1, 1);
    for (int i = 0; i < 4099; ++i) {
      c.vertices.push_back(static_cast<float>(whole(rng)));
      c.vertices.push_back(static_cast<float>(sign(rng)));
      c.vertices.push_back(static_cast<float>(sign(rng)));
    }
    cases.push_back(c);
  }
  {
    // Large terms that cancel: the double loses the small remainder entirely.
    DifferentialCase c{
        "Cancellation", MatrixOf({1, 1, -1, 0.75f, 1, -1, 0, -0.5f, 1, 1, 1, 0}), {}};
    for (int i = 0; i < 2048; ++i) {
      const float big = std::ldexp(1.0f, 40 + i % 40);
      c.vertices.push_back(big);
      c.vertices.push_back(static_cast<float>(i % 7) - 3);
      c.vertices.push_back(big);
    }
    cases.push_back(c);
  }
  {
    // Huge and tiny magnitudes, both signs, saturating and subnormal values.
    DifferentialCase c{"HugeAndTiny",
                       MatrixOf({1e20f, 1, 0, 0, 1e-20f, 1e-30f, 1, 0.5f,  //
                                 -3e-39f, 1e-45f, 1e38f, -1}),
                       {}};
    std::uniform_int_distribution<int> exponent(-149, 127);
    for (int i = 0; i < 3 * 3001; ++i) {
      const float magnitude = std::ldexp(1.0f, exponent(rng));
      c.vertices.push_back(i % 2 ? magnitude : -magnitude);
    }
    cases.push_back(c);
  }
  {
    // Values next to the ends of the 32-bit range.
    DifferentialCase c{"RangeEnds", MatrixOf({1, 1, 0, 0, 1, -1, 0, 0, -1, -1, 0, -1}), {}};
    const float ends[] = {2147483648.0f, 2147483520.0f, -2147483648.0f, -2147483904.0f, 4e9f};
    const float offsets[] = {-1, -0.5f, -0.25f, 0, 0.25f, 0.5f, 1, -128, 128};
    for (float e : ends) {
      for (float o : offsets) {
        c.vertices.push_back(e);
        c.vertices.push_back(o);
        c.vertices.push_back(0);
      }
    }
    cases.push_back(c);
  }
  {
    // Vertices on which a single-precision evaluation floors wrongly, found by search: the
    // nearest integer of the single-precision v - 1/2, rounded beside the half-way point
    // (one on it is never taken as proven), differs from the extended floor. Large terms
    // that nearly cancel make such errors common. Each sits among fifteen small vertices
    // that single precision does prove, so its block is not handed to double precision
    // as a whole.
    DifferentialCase c{"SingleGetsWrong", {}, {}};
    SetIdentity(c.matrix);
    RotateAboutX(c.matrix, 31);
    RotateAboutY(c.matrix, -17);
    ScaleMatrix(c.matrix, 30000, 30000, 20000);
    TranslateMatrix(c.matrix, 0.25f, -0.75f, 3);
    const TAffineMatrix& m = c.matrix;
    int found = 0;
    for (int attempt = 0; attempt < 1000000 && found < 200; ++attempt) {
      const float x = RandomSigned(rng, 1), y = RandomSigned(rng, 1), z = RandomSigned(rng, 1);
      bool wrong = false;
      for (int k = 0; k < 3; ++k) {
        const float* r = m.M + 4 * k;
        float w = r[0] * x;
        w = w + r[1] * y;
        w = w + r[2] * z;
        w = w + (r[3] - 0.5f);
        const float n = std::nearbyint(w);
        wrong = wrong ||
                (std::fabs(w - n) < 0.5f && static_cast<int32_t>(n) != ReferenceRow(m, k, x, y, z));
      }
      if (!wrong) continue;
      for (int i = 0; i < 3 * 15; ++i) c.vertices.push_back(RandomSigned(rng, 1e-3f));
      c.vertices.insert(c.vertices.end(), {x, y, z});
      ++found;
    }
    EXPECT_GT(found, 50) << "the search should find vertices a single evaluation gets wrong";
    cases.push_back(c);
  }
  {
    // Random matrices and vertices over many scales.
    DifferentialCase c{"RandomScales", {}, {}};
    for (int i = 0; i < 12; ++i) c.matrix[i] = RandomSigned(rng, 1000);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 3 * 10007; ++i) {
      c.vertices.push_back(std::ldexp(RandomSigned(rng, 1), exponent(rng)));
    }
    cases.push_back(c);
  }
  return cases;
}

void ExpectSameProjection(const char* name, const std::vector<int32_t>& actual,
                          const std::vector<int32_t>& expected) {
  int mismatches = 0;
  for (size_t i = 0; i < expected.size() && mismatches < 5; ++i) {
    if (actual[i] != expected[i]) {
      ++mismatches;
      ADD_FAILURE() << name << ": vertex " << i / 3 << " row " << i % 3 << " gives " << actual[i]
                    << ", expected " << expected[i];
    }
  }
}

TEST_F(TransformVerticesTest, MatchesThePlainExtendedEvaluation) {
  SKIP_AVX2_RUN_WITHOUT_AVX2();
  const TPathWatch watch;
  for (const DifferentialCase& c : DifferentialCases()) {
    ViewMatrix = c.matrix;
    const std::vector<int32_t> expected = Reference(c.matrix, c.vertices);
    ExpectSameProjection(c.name, Project(c.vertices), expected);
    // Three vertices at a time: the one-vertex path that also serves machines without the
    // wide vector unit.
    std::vector<int32_t> inThrees(c.vertices.size(), kUntouched);
    const int32_t count = static_cast<int32_t>(c.vertices.size() / 3);
    for (int32_t i = 0; i < count; i += 3) {
      TransformVertices(c.vertices.data() + 3 * i, std::min(3, count - i), inThrees.data() + 3 * i);
    }
    ExpectSameProjection(c.name, inThrees, expected);
  }
  // Every tier of this run's road settled some of the cases.
  EXPECT_GT(watch.Taken(TPath::ProjectInExtended), 0);
  if (UseAvx2()) {
    EXPECT_GT(watch.Taken(TPath::ProjectInSingleAvx2), 0);
    EXPECT_GT(watch.Taken(TPath::ProjectInDoubleAvx2), 0);
    EXPECT_EQ(watch.Taken(TPath::ProjectInDoublePlain), 0);
  } else {
    EXPECT_GT(watch.Taken(TPath::ProjectInDoublePlain), 0);
    EXPECT_EQ(watch.Taken(TPath::ProjectInSingleAvx2) + watch.Taken(TPath::ProjectInDoubleAvx2), 0);
  }
}

// The double evaluation alone would be wrong on these, so the check above has teeth.
TEST_F(TransformVerticesTest, TinyOffsetsDefeatAPlainDoubleEvaluation) {
  const TAffineMatrix m = MatrixOf({1, -1e-14f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ViewMatrix = m;
  const std::vector<float> vertex = {1000, 1, 0};
  const double inDouble = 1000.0 + static_cast<double>(-1e-14f) * 1.0;
  ASSERT_EQ(std::floor(inDouble), 1000.0);
  EXPECT_EQ(Project(vertex)[0], 999);
}

}  // namespace
