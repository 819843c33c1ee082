// Projection of the vertex table through ViewMatrix.
//
// The result must be exactly Floor of the extended-precision row sum. Each product of two
// singles is exact in double as well, so the same sum formed in double differs from the
// extended one by at most about 3 * 2^-53 times the sum of the four terms' magnitudes. Where
// the double value is farther than that bound from every integer, both floor to the same
// integer; only values close to an integer (and values that are not numbers) are evaluated
// again in extended precision.
//
// The double pass clamps each value into [-2^31 + 1/2, 2^31 - 1/2] first. A value beyond
// that lies more than the bound beyond the 32-bit range whenever the clamped one passes the
// test (the bound is then below 1/2), so its floor saturates to the same integer.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "geometry/AffineMatrix.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define WIRE_HAVE_AVX2_KERNEL 1
#include <immintrin.h>
#endif

namespace {

constexpr int kBlockVertices = 256;

constexpr double kClampHigh = 2147483647.5;
constexpr double kClampLow = -2147483647.5;
// The margin: (magnitude bound + 1) * 2^-48, eight times what the two roundings and the
// test's own arithmetic (at most 2^-52 absolute) can reach.
constexpr double kErrorScale = 0x1p-48;

// The view matrix in double, and the factors of the per-vertex error bound
// bound = max(|x|, |y|, |z|) * BoundPerMagnitude + BoundBase.
struct TProjectionRows {
  double R[12];
  double BoundPerMagnitude;  // max over rows of |r1| + |r2| + |r3|, times the scale
  double BoundBase;          // (max over rows of |r4|, plus 1), times the scale
};

TProjectionRows PrepareRows(const TAffineMatrix& m) {
  TProjectionRows rows{};
  double normMax = 0.0;
  double translationMax = 0.0;
  for (int i = 0; i < 12; ++i) rows.R[i] = m[i];
  for (int r = 0; r < 3; ++r) {
    const double* row = rows.R + 4 * r;
    normMax = std::max(normMax, std::fabs(row[0]) + std::fabs(row[1]) + std::fabs(row[2]));
    translationMax = std::max(translationMax, std::fabs(row[3]));
  }
  // A matrix holding NaN gives NaN here and every vertex fails the test.
  if (std::isnan(rows.R[0] + rows.R[1] + rows.R[2] + rows.R[3] + rows.R[4] + rows.R[5] + rows.R[6] +
                 rows.R[7] + rows.R[8] + rows.R[9] + rows.R[10] + rows.R[11])) {
    normMax = NAN;
  }
  rows.BoundPerMagnitude = normMax * kErrorScale;
  rows.BoundBase = (translationMax + 1.0) * kErrorScale;
  return rows;
}

// One vertex in double: candidate floors into out[0..2]; returns true when any of them is
// not proven.
bool ProjectVertexInDouble(const float* p, const TProjectionRows& rows, int32_t* out) {
  const double x = p[0];
  const double y = p[1];
  const double z = p[2];
  const double magnitude = std::max(std::max(std::fabs(x), std::fabs(y)), std::fabs(z));
  const double bound = magnitude * rows.BoundPerMagnitude + rows.BoundBase;
  bool unsure = false;
  for (int k = 0; k < 3; ++k) {
    const double* r = rows.R + 4 * k;
    const double v = ((r[0] * x + r[1] * y) + r[2] * z) + r[3];
    if (std::isnan(v)) return true;
    const double clamped = std::min(std::max(v, kClampLow), kClampHigh);
    double floored = static_cast<double>(static_cast<int32_t>(clamped));
    if (floored > clamped) floored -= 1.0;
    const double fraction = clamped - floored;
    if (!(std::fabs(fraction - 0.5) < 0.5 - bound)) unsure = true;
    out[k] = static_cast<int32_t>(floored);
  }
  return unsure;
}

#ifdef WIRE_HAVE_AVX2_KERNEL
// Four vertices per step: the twelve singles are split into x, y and z lanes, each row is
// formed for the four at once, and the twelve results are interleaved back.
__attribute__((target("avx2"))) bool ProjectBlockAvx2(const float* source, int count,
                                                      const TProjectionRows& rows, int32_t* out,
                                                      uint8_t* unsure) {
  __m256d r[12];
  for (int i = 0; i < 12; ++i) r[i] = _mm256_set1_pd(rows.R[i]);
  const __m256d perMagnitude = _mm256_set1_pd(rows.BoundPerMagnitude);
  const __m256d base = _mm256_set1_pd(rows.BoundBase);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d low = _mm256_set1_pd(kClampLow);
  const __m256d high = _mm256_set1_pd(kClampHigh);
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  int anyUnsure = 0;
  const int groups = count / 4;
  for (int g = 0; g < groups; ++g) {
    const float* p = source + 12 * g;
    const __m128 a = _mm_loadu_ps(p);                                // x0 y0 z0 x1
    const __m128 b = _mm_loadu_ps(p + 4);                            // y1 z1 x2 y2
    const __m128 c = _mm_loadu_ps(p + 8);                            // z2 x3 y3 z3
    const __m128 t = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2));  // x2 y2 x3 y3
    const __m128 u = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));  // y0 z0 y1 z1
    const __m256d x = _mm256_cvtps_pd(_mm_shuffle_ps(a, t, _MM_SHUFFLE(2, 0, 3, 0)));
    const __m256d y = _mm256_cvtps_pd(_mm_shuffle_ps(u, t, _MM_SHUFFLE(3, 1, 2, 0)));
    const __m256d z = _mm256_cvtps_pd(_mm_shuffle_ps(u, c, _MM_SHUFFLE(3, 0, 3, 1)));
    const __m256d magnitude =
        _mm256_max_pd(_mm256_max_pd(_mm256_and_pd(x, absMask), _mm256_and_pd(y, absMask)),
                      _mm256_and_pd(z, absMask));
    const __m256d bound = _mm256_add_pd(_mm256_mul_pd(magnitude, perMagnitude), base);
    const __m256d limit = _mm256_sub_pd(half, bound);
    __m128i result[3];
    __m256d notProven = _mm256_setzero_pd();
    for (int k = 0; k < 3; ++k) {
      const __m256d* row = r + 4 * k;
      __m256d v = _mm256_add_pd(_mm256_mul_pd(row[0], x), _mm256_mul_pd(row[1], y));
      v = _mm256_add_pd(v, _mm256_mul_pd(row[2], z));
      v = _mm256_add_pd(v, row[3]);
      // maxpd and minpd return their second operand when either is NaN: NaN stays NaN.
      const __m256d clamped = _mm256_min_pd(high, _mm256_max_pd(low, v));
      const __m256d floored = _mm256_floor_pd(clamped);
      const __m256d offCentre =
          _mm256_and_pd(_mm256_sub_pd(_mm256_sub_pd(clamped, floored), half), absMask);
      notProven = _mm256_or_pd(notProven, _mm256_cmp_pd(offCentre, limit, _CMP_NLT_UQ));
      result[k] = _mm256_cvttpd_epi32(floored);
    }
    const int mask = _mm256_movemask_pd(notProven);
    unsure[g] = static_cast<uint8_t>(mask);
    anyUnsure |= mask;
    const __m128 rx = _mm_castsi128_ps(result[0]);
    const __m128 ry = _mm_castsi128_ps(result[1]);
    const __m128 rz = _mm_castsi128_ps(result[2]);
    const __m128 xyLow = _mm_unpacklo_ps(rx, ry);                            // X0 Y0 X1 Y1
    const __m128 xyHigh = _mm_unpackhi_ps(rx, ry);                           // X2 Y2 X3 Y3
    const __m128 zx = _mm_shuffle_ps(rz, rx, _MM_SHUFFLE(1, 1, 0, 0));       // Z0 Z0 X1 X1
    const __m128 yz = _mm_shuffle_ps(xyLow, rz, _MM_SHUFFLE(1, 1, 3, 3));    // Y1 Y1 Z1 Z1
    const __m128 zx2 = _mm_shuffle_ps(rz, xyHigh, _MM_SHUFFLE(2, 2, 2, 2));  // Z2 Z2 X3 X3
    const __m128 yz3 = _mm_shuffle_ps(xyHigh, rz, _MM_SHUFFLE(3, 3, 3, 3));  // Y3 Y3 Z3 Z3
    int32_t* o = out + 12 * g;
    _mm_storeu_ps(reinterpret_cast<float*>(o), _mm_shuffle_ps(xyLow, zx, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(reinterpret_cast<float*>(o + 4),
                  _mm_shuffle_ps(yz, xyHigh, _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(reinterpret_cast<float*>(o + 8),
                  _mm_shuffle_ps(zx2, yz3, _MM_SHUFFLE(2, 0, 2, 0)));
  }
  return anyUnsure != 0;
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

// Projects vertices [0, count) of a block in double into out, with one bit per vertex in
// unsure (bit i % 4 of unsure[i / 4]); returns whether any bit is set.
bool ProjectBlockInDouble(const float* source, int count, const TProjectionRows& rows, int32_t* out,
                          uint8_t* unsure) {
  int done = 0;
  bool anyUnsure = false;
#ifdef WIRE_HAVE_AVX2_KERNEL
  if (HaveAvx2()) {
    anyUnsure = ProjectBlockAvx2(source, count, rows, out, unsure);
    done = count / 4 * 4;
  }
#endif
  for (int i = done; i < count; ++i) {
    if (i % 4 == 0) unsure[i / 4] = 0;
    if (ProjectVertexInDouble(source + 3 * i, rows, out + 3 * i)) {
      unsure[i / 4] = static_cast<uint8_t>(unsure[i / 4] | (1u << (i % 4)));
      anyUnsure = true;
    }
  }
  return anyUnsure;
}

// The reference arithmetic: the extended row sum, floored, saturated outside the 32-bit
// range; NaN raises "Invalid floating point operation".
inline int32_t ProjectRowExtended(const TAffineMatrix& m, int row, float x, float y, float z) {
  const float* r = m.M + 4 * row;
  const Extended v = ((static_cast<Extended>(r[0]) * x + static_cast<Extended>(r[1]) * y) +
                      static_cast<Extended>(r[2]) * z) +
                     static_cast<Extended>(r[3]);
  return FloorToInt32Saturated(v);
}

}  // namespace

void TransformVertices(const float* source, int32_t count, int32_t* destination) {
  if (count <= 0) return;
  // A copy, so every vertex is projected through the same matrix.
  const TAffineMatrix matrix = ViewMatrix;
  const TProjectionRows rows = PrepareRows(matrix);
  int32_t block[3 * kBlockVertices];
  uint8_t unsure[kBlockVertices / 4];
  // Blocks from the top down; inside a block the unproven vertices are settled from the top
  // down as well, so a fault leaves exactly the values above the failing one (and the
  // failing vertex's earlier rows) written.
  int64_t end = count;
  while (end > 0) {
    const int64_t begin = std::max<int64_t>(0, end - kBlockVertices);
    const int n = static_cast<int>(end - begin);
    const float* blockSource = source + 3 * begin;
    int32_t* blockDestination = destination + 3 * begin;
    if (!ProjectBlockInDouble(blockSource, n, rows, block, unsure)) {
      std::memcpy(blockDestination, block, sizeof(int32_t) * 3 * static_cast<size_t>(n));
    } else {
      for (int i = n - 1; i >= 0; --i) {
        if (((unsure[i / 4] >> (i % 4)) & 1) == 0) {
          std::memcpy(blockDestination + 3 * i, block + 3 * i, sizeof(int32_t) * 3);
          continue;
        }
        const float* p = blockSource + 3 * i;
        for (int k = 0; k < 3; ++k) {
          blockDestination[3 * i + k] = ProjectRowExtended(matrix, k, p[0], p[1], p[2]);
        }
      }
    }
    end = begin;
  }
}
