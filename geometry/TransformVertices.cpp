// Projection of the vertex table through ViewMatrix.
//
// The result must be exactly Floor of the extended-precision row sum
// v = ((r1*x + r2*y) + r3*z) + r4. A cheaper evaluation gives the same integer wherever its
// value provably lies on the same side of every integer as the extended one, so the work is
// done in three tiers, each settling what it can prove:
//
//   1. single precision, eight vertices per step (AVX2, where UseAvx2 allows it);
//   2. double precision, four vertices per step (AVX2) or one at a time (the plain block);
//   3. the extended evaluation itself, for what is left (values next to an integer, values
//      beyond the 32-bit range, values that are not numbers).
//
// The proof, for a tier with unit roundoff u: with S = |r1*x| + |r2*y| + |r3*z| + |r4|, the
// tier's value of v - 1/2 (the 1/2 is folded into the translation) is within 5u(S + 1) of
// the exact one (products that underflow in single add at most 2^-150 each), and the
// extended sum within 3 * 2^-64 * S. The tier's value w is tested against its nearest
// integer n: |w - n| is exact, and |w - n| < 1/2 - bound with
// bound = (S' + 1) * scale, where S' = max(|x|, |y|, |z|) * max row norm + max |r4| >= S,
// puts both values strictly between n and n + 1, so Floor(v) = n. The scales (2^-19 for
// single, 2^-31 for double) exceed the error by a factor of at least 6 (single) and
// 2^19 (double) and also cover the rounding of the bound itself. A passing test also
// implies S < 2^18 (single) or S < 2^30 (double), so n is in range for the conversion.
// The four-wide double pass bounds each row by its own norm and translation, and also
// settles values beyond the 32-bit range by more than the bound (|w| - bound > 2^31 + 1):
// the extended value then saturates to the same end. The one-at-a-time double test forms
// v itself and tests its distance from its floor the same way.

#include "geometry/TransformVertices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "geometry/AffineMatrix.h"
#include "platform/Environment.h"
#include "platform/Messages.h"
#include "platform/PathCounters.h"

#if WIREFRAME_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace {

constexpr int kBlockVertices = 256;
constexpr int kMaskWords = kBlockVertices / 32;
// Above this many unproven vertices in a block the four-wide double pass over the whole
// block is cheaper than re-checking them one by one.
constexpr int kRecheckOneByOneLimit = 24;
// After a block that single precision left to double, this many blocks go to double at once.
constexpr int kBlocksWithoutSingle = 15;
// From this many vertices on, the result is written past the caches: it is larger than
// they are and would only evict the rest of the model.
constexpr int64_t kStreamingVertices = int64_t{1} << 18;

// How far below the vertices being projected their successors are requested.
constexpr uintptr_t kPrefetchBytes = 1024;

constexpr double kDoubleBoundScale = 0x1p-31;
constexpr float kSingleBoundScale = 0x1p-19f;

struct TProjectionRows {
  double Entries[12];  // the entries, for the one-at-a-time double test
  double Shifted[12];  // the entries with 1/2 taken from each translation
  float ShiftedSingle[12];
  double DoublePerMagnitude;  // bound = magnitude * PerMagnitude + Base
  double DoubleBase;
  double RowPerMagnitude[3];  // the same for each row alone
  double RowBase[3];
  float SinglePerMagnitude;
  float SingleBase;
};

TProjectionRows PrepareRows(const TAffineMatrix& m) {
  TProjectionRows rows{};
  double normMax = 0.0;
  double translationMax = 0.0;
  bool finite = true;
  for (int i = 0; i < 12; ++i) {
    rows.Entries[i] = m[i];
    rows.Shifted[i] = i % 4 == 3 ? rows.Entries[i] - 0.5 : rows.Entries[i];
    rows.ShiftedSingle[i] = i % 4 == 3 ? m[i] - 0.5f : m[i];
    finite = finite && std::isfinite(m[i]);
  }
  for (int r = 0; r < 3; ++r) {
    const double* row = rows.Entries + 4 * r;
    double norm = std::fabs(row[0]) + std::fabs(row[1]) + std::fabs(row[2]);
    // A matrix that is not finite proves nothing: every value goes to the extended tier.
    if (!finite) norm = INFINITY;
    rows.RowPerMagnitude[r] = norm * kDoubleBoundScale;
    rows.RowBase[r] = (std::fabs(row[3]) + 1.0) * kDoubleBoundScale;
    normMax = std::max(normMax, norm);
    translationMax = std::max(translationMax, std::fabs(row[3]));
  }
  rows.DoublePerMagnitude = normMax * kDoubleBoundScale;
  rows.DoubleBase = (translationMax + 1.0) * kDoubleBoundScale;
  rows.SinglePerMagnitude = static_cast<float>(normMax * kSingleBoundScale);
  rows.SingleBase = static_cast<float>((translationMax + 1.0) * kSingleBoundScale);
  return rows;
}

// Unproven vertices of a block, one bit each.
struct TUnsureMask {
  uint32_t Words[kMaskWords];
  void Clear() { std::memset(Words, 0, sizeof(Words)); }
  void Set(int i) { Words[i / 32] |= uint32_t{1} << (i % 32); }
  void Reset(int i) { Words[i / 32] &= ~(uint32_t{1} << (i % 32)); }
  // Whether more than limit bits are set; counts no further than that.
  bool MoreThan(int limit) const {
    int n = 0;
    for (uint32_t w : Words) {
      for (; w != 0; w &= w - 1) {
        if (++n > limit) return true;
      }
    }
    return false;
  }
};

// The rounding error of a + b rounded to s, exactly (Knuth's two-sum; no overflow).
inline double SumError(double a, double b, double s) {
  const double bPart = s - a;
  return (a - (s - bPart)) + (b - bPart);
}

// Whether the double row sum ((r1*x + r2*y) + r3*z) + r4 is the exact value: the products
// of singles are exact in double, so it is when none of the three sums rounds. The extended
// sums of the same exact partial sums then do not round either, so both evaluations give
// the same value, whatever its distance from an integer. This settles values that are
// exactly integers (integer coordinates through an integer view), which no error bound can.
bool RowSumIsExact(const double* r, double x, double y, double z) {
  const double p1 = r[0] * x;
  const double p2 = r[1] * y;
  const double p3 = r[2] * z;
  const double s1 = p1 + p2;
  const double s2 = s1 + p3;
  const double v = s2 + r[3];
  return SumError(p1, p2, s1) == 0.0 && SumError(s1, p3, s2) == 0.0 && SumError(s2, r[3], v) == 0.0;
}

// Tier 2, one vertex: candidate floors into out[0..2]; returns whether all three are proven.
bool ProjectVertexInDouble(const float* p, const TProjectionRows& rows, int32_t* out) {
  const double x = p[0];
  const double y = p[1];
  const double z = p[2];
  const double magnitude = std::max(std::max(std::fabs(x), std::fabs(y)), std::fabs(z));
  const double bound = magnitude * rows.DoublePerMagnitude + rows.DoubleBase;
  if (!(bound < 0.5)) return false;  // NaN included
  for (int k = 0; k < 3; ++k) {
    const double* r = rows.Entries + 4 * k;
    const double v = ((r[0] * x + r[1] * y) + r[2] * z) + r[3];
    // |v| <= S + its error < 2^30 + 1 here unless v is not a number, which the magnitude
    // does not always show.
    if (!(std::fabs(v) < 0x1p31)) return false;
    double floored = static_cast<double>(static_cast<int64_t>(v));
    if (floored > v) floored -= 1.0;
    // Exact for |v| >= 1 (Sterbenz) and within 2^-54 otherwise.
    const double fraction = v - floored;
    if (!(std::fabs(fraction - 0.5) < 0.5 - bound) && !RowSumIsExact(r, x, y, z)) return false;
    out[k] = static_cast<int32_t>(floored);
  }
  return true;
}

void ProjectOneByOneInDouble(const float* source, int begin, int end, const TProjectionRows& rows,
                             int32_t* out, TUnsureMask& unsure) {
  for (int i = begin; i < end; ++i) {
    if (!ProjectVertexInDouble(source + 3 * i, rows, out + 3 * i)) unsure.Set(i);
  }
}

#if WIREFRAME_AVX2_KERNELS
// Splits four consecutive vertices (twelve singles in a, b, c) into x, y and z lanes; on
// 256-bit registers the same shuffles split two such groups, one per 128-bit half.
#define WIRE_SPLIT_XYZ(shuffle, a, b, c, x, y, z)           \
  do {                                                      \
    const auto t_ = shuffle(b, c, _MM_SHUFFLE(2, 1, 3, 2)); \
    const auto u_ = shuffle(a, b, _MM_SHUFFLE(1, 0, 2, 1)); \
    x = shuffle(a, t_, _MM_SHUFFLE(2, 0, 3, 0));            \
    y = shuffle(u_, t_, _MM_SHUFFLE(3, 1, 2, 0));           \
    z = shuffle(u_, c, _MM_SHUFFLE(3, 0, 3, 1));            \
  } while (0)

// The inverse: rows X, Y, Z of four vertices back into twelve consecutive values o0, o1, o2.
#define WIRE_JOIN_XYZ(shuffle, unpacklo, unpackhi, rx, ry, rz, o0, o1, o2) \
  do {                                                                     \
    const auto xyLow_ = unpacklo(rx, ry);                                  \
    const auto xyHigh_ = unpackhi(rx, ry);                                 \
    const auto zx_ = shuffle(rz, rx, _MM_SHUFFLE(1, 1, 0, 0));             \
    const auto yz_ = shuffle(xyLow_, rz, _MM_SHUFFLE(1, 1, 3, 3));         \
    const auto zx2_ = shuffle(rz, xyHigh_, _MM_SHUFFLE(2, 2, 2, 2));       \
    const auto yz3_ = shuffle(xyHigh_, rz, _MM_SHUFFLE(3, 3, 3, 3));       \
    o0 = shuffle(xyLow_, zx_, _MM_SHUFFLE(2, 0, 1, 0));                    \
    o1 = shuffle(yz_, xyHigh_, _MM_SHUFFLE(1, 0, 2, 0));                   \
    o2 = shuffle(zx2_, yz3_, _MM_SHUFFLE(2, 0, 2, 0));                     \
  } while (0)

// A settled full block whose values still have to reach the destination. The single pass
// over the next block writes them a group at a time between its own arithmetic, so the
// stores drain while it computes instead of in one burst after it.
struct TPendingBlock {
  const int32_t* Values = nullptr;  // 3 * kBlockVertices values
  int32_t* Destination = nullptr;
  bool Streaming = false;  // past the caches (the destination is then 16-byte aligned)
};

// Tier 1 for vertices [0, 8 * groups) of a block.
__attribute__((target("avx2"))) void ProjectInSingleAvx2(const float* source, int groups,
                                                         const TProjectionRows& rows, int32_t* out,
                                                         TUnsureMask& unsure,
                                                         const TPendingBlock* pending) {
  __m256 r[12];
  for (int i = 0; i < 12; ++i) r[i] = _mm256_set1_ps(rows.ShiftedSingle[i]);
  const __m256 perMagnitude = _mm256_set1_ps(rows.SinglePerMagnitude);
  const __m256 base = _mm256_set1_ps(rows.SingleBase);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  for (int g = groups - 1; g >= 0; --g) {
    const float* p = source + 24 * g;
    // The loop walks down; the hardware prefetcher alone keeps up poorly with that.
    // A group spans 96 bytes, so two requests 64 bytes apart reach every line of it.
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(p) - kPrefetchBytes;
    _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(ahead + 64), _MM_HINT_T0);
    const __m256 a = _mm256_loadu2_m128(p + 12, p);
    const __m256 b = _mm256_loadu2_m128(p + 16, p + 4);
    const __m256 c = _mm256_loadu2_m128(p + 20, p + 8);
    __m256 x, y, z;
    WIRE_SPLIT_XYZ(_mm256_shuffle_ps, a, b, c, x, y, z);
    const __m256 magnitude =
        _mm256_max_ps(_mm256_max_ps(_mm256_and_ps(x, absMask), _mm256_and_ps(y, absMask)),
                      _mm256_and_ps(z, absMask));
    const __m256 limit =
        _mm256_sub_ps(half, _mm256_add_ps(_mm256_mul_ps(magnitude, perMagnitude), base));
    __m256 notProven = _mm256_setzero_ps();
    __m256 result[3];
    for (int k = 0; k < 3; ++k) {
      const __m256* row = r + 4 * k;
      __m256 w = _mm256_add_ps(_mm256_mul_ps(row[0], x), _mm256_mul_ps(row[1], y));
      w = _mm256_add_ps(w, _mm256_mul_ps(row[2], z));
      w = _mm256_add_ps(w, row[3]);
      const __m256 n = _mm256_round_ps(w, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
      const __m256 offset = _mm256_and_ps(_mm256_sub_ps(w, n), absMask);
      // Not less than, or unordered: NaN anywhere leaves the vertex unproven.
      notProven = _mm256_or_ps(notProven, _mm256_cmp_ps(offset, limit, _CMP_NLT_UQ));
      result[k] = _mm256_castsi256_ps(_mm256_cvttps_epi32(n));
    }
    const uint32_t mask = static_cast<uint32_t>(_mm256_movemask_ps(notProven));
    unsure.Words[g / 4] |= mask << (8 * (g % 4));
    __m256 o0, o1, o2;
    WIRE_JOIN_XYZ(_mm256_shuffle_ps, _mm256_unpacklo_ps, _mm256_unpackhi_ps, result[0], result[1],
                  result[2], o0, o1, o2);
    float* o = reinterpret_cast<float*>(out + 24 * g);
    _mm256_storeu2_m128(o + 12, o, o0);
    _mm256_storeu2_m128(o + 16, o + 4, o1);
    _mm256_storeu2_m128(o + 20, o + 8, o2);
    if (pending != nullptr) {
      const int32_t* from = pending->Values + 24 * g;
      int32_t* to = pending->Destination + 24 * g;
      if (pending->Streaming) {
        for (int q = 0; q < 24; q += 4) {
          _mm_stream_si128(reinterpret_cast<__m128i*>(to + q),
                           _mm_load_si128(reinterpret_cast<const __m128i*>(from + q)));
        }
      } else {
        for (int q = 0; q < 24; q += 8) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + q),
                              _mm256_load_si256(reinterpret_cast<const __m256i*>(from + q)));
        }
      }
    }
  }
}

// SumError, four at a time.
__attribute__((target("avx2"))) inline __m256d SumErrorAvx2(__m256d a, __m256d b, __m256d s) {
  const __m256d bPart = _mm256_sub_pd(s, a);
  return _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(s, bPart)), _mm256_sub_pd(b, bPart));
}

// Tier 2 for vertices [0, 4 * groups) of a block.
__attribute__((target("avx2"))) void ProjectInDoubleAvx2(const float* source, int groups,
                                                         const TProjectionRows& rows, int32_t* out,
                                                         TUnsureMask& unsure) {
  __m256d r[12];
  for (int i = 0; i < 12; ++i) r[i] = _mm256_set1_pd(rows.Shifted[i]);
  __m256d translation[3];
  for (int k = 0; k < 3; ++k) translation[k] = _mm256_set1_pd(rows.Entries[4 * k + 3]);
  __m256d perMagnitude[3];
  __m256d base[3];
  for (int k = 0; k < 3; ++k) {
    perMagnitude[k] = _mm256_set1_pd(rows.RowPerMagnitude[k]);
    base[k] = _mm256_set1_pd(rows.RowBase[k]);
  }
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128 absMaskSingle = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m256d rangeLow = _mm256_set1_pd(-2147483648.0);
  const __m256d rangeHigh = _mm256_set1_pd(2147483647.0);
  const __m256d saturationLimit = _mm256_set1_pd(2147483649.0);
  const __m256d rangeLimit = _mm256_set1_pd(2147483648.0);
  for (int g = groups - 1; g >= 0; --g) {
    const float* p = source + 12 * g;
    const __m128 a = _mm_loadu_ps(p);
    const __m128 b = _mm_loadu_ps(p + 4);
    const __m128 c = _mm_loadu_ps(p + 8);
    __m128 xs, ys, zs;
    WIRE_SPLIT_XYZ(_mm_shuffle_ps, a, b, c, xs, ys, zs);
    const __m128 magnitudeSingle =
        _mm_max_ps(_mm_max_ps(_mm_and_ps(xs, absMaskSingle), _mm_and_ps(ys, absMaskSingle)),
                   _mm_and_ps(zs, absMaskSingle));
    const __m256d x = _mm256_cvtps_pd(xs);
    const __m256d y = _mm256_cvtps_pd(ys);
    const __m256d z = _mm256_cvtps_pd(zs);
    const __m256d magnitude = _mm256_cvtps_pd(magnitudeSingle);
    __m256d notProven = _mm256_setzero_pd();
    __m128 result[3];
    for (int k = 0; k < 3; ++k) {
      const __m256d* row = r + 4 * k;
      const __m256d bound = _mm256_add_pd(_mm256_mul_pd(magnitude, perMagnitude[k]), base[k]);
      const __m256d limit = _mm256_sub_pd(half, bound);
      const __m256d p1 = _mm256_mul_pd(row[0], x);
      const __m256d p2 = _mm256_mul_pd(row[1], y);
      const __m256d p3 = _mm256_mul_pd(row[2], z);
      const __m256d s1 = _mm256_add_pd(p1, p2);
      const __m256d s2 = _mm256_add_pd(s1, p3);
      const __m256d w = _mm256_add_pd(s2, row[3]);
      // Clamped first so that a value far outside converts to the saturated integer; maxpd
      // and minpd return their second operand when either is NaN, so NaN stays NaN.
      const __m256d clamped = _mm256_min_pd(rangeHigh, _mm256_max_pd(rangeLow, w));
      __m256d n = _mm256_round_pd(clamped, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
      const __m256d offset = _mm256_and_pd(_mm256_sub_pd(w, n), absMask);
      // Beyond the range by more than the bound: the extended value saturates the same way.
      const __m256d farOutside = _mm256_cmp_pd(_mm256_sub_pd(_mm256_and_pd(w, absMask), bound),
                                               saturationLimit, _CMP_GT_OQ);
      __m256d unproven = _mm256_andnot_pd(farOutside, _mm256_cmp_pd(offset, limit, _CMP_NLT_UQ));
      if (_mm256_movemask_pd(unproven) != 0) {
        // The exact sums (RowSumIsExact, four at a time) floor directly, the unshifted
        // translation last. The errors are ORed bitwise: only zeros of either sign give a zero,
        // and a NaN error (from an overflow or a NaN) never compares equal.
        const __m256d v = _mm256_add_pd(s2, translation[k]);
        const __m256d error =
            _mm256_or_pd(_mm256_or_pd(SumErrorAvx2(p1, p2, s1), SumErrorAvx2(s1, p3, s2)),
                         SumErrorAvx2(s2, translation[k], v));
        const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(v, rangeLow, _CMP_GE_OQ),
                                              _mm256_cmp_pd(v, rangeLimit, _CMP_LT_OQ));
        const __m256d exact = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(error, _mm256_setzero_pd(), _CMP_EQ_OQ), inRange),
            unproven);
        n = _mm256_blendv_pd(n, _mm256_round_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
                             exact);
        unproven = _mm256_andnot_pd(exact, unproven);
      }
      notProven = _mm256_or_pd(notProven, unproven);
      result[k] = _mm_castsi128_ps(_mm256_cvttpd_epi32(n));
    }
    const uint32_t mask = static_cast<uint32_t>(_mm256_movemask_pd(notProven));
    unsure.Words[g / 8] |= mask << (4 * (g % 8));
    __m128 o0, o1, o2;
    WIRE_JOIN_XYZ(_mm_shuffle_ps, _mm_unpacklo_ps, _mm_unpackhi_ps, result[0], result[1], result[2],
                  o0, o1, o2);
    float* o = reinterpret_cast<float*>(out + 12 * g);
    _mm_storeu_ps(o, o0);
    _mm_storeu_ps(o + 4, o1);
    _mm_storeu_ps(o + 8, o2);
  }
}
#endif

void CopyOut(int32_t* destination, const int32_t* values, int64_t count, bool streaming);

// Tiers 1 and 2 for one block of n vertices: candidates into out, the unproven ones marked.
// With skipSingle the block goes to the four-wide double pass at once. Returns whether the
// block took that pass as a whole. A pending block (or nullptr) is written before this
// returns. Without AVX2 the block is the plain one: tier 2 one vertex at a time.
bool ProjectBlockInSingleAndDouble(const float* source, int n, const TProjectionRows& rows,
                                   int32_t* out, TUnsureMask& unsure, bool skipSingle,
                                   const TPendingBlock* pending) {
  unsure.Clear();
#if WIREFRAME_AVX2_KERNELS
  if (UseAvx2() && !skipSingle && n == kBlockVertices) {
    CountPath(TPath::ProjectInSingleAvx2);
    ProjectInSingleAvx2(source, n / 8, rows, out, unsure, pending);
    pending = nullptr;
  }
#endif
  if (pending != nullptr) {
    CopyOut(pending->Destination, pending->Values, 3 * kBlockVertices, pending->Streaming);
  }
#if WIREFRAME_AVX2_KERNELS
  if (UseAvx2()) {
    const int singleDone = n / 8 * 8;
    if (!skipSingle && n != kBlockVertices) {
      CountPath(TPath::ProjectInSingleAvx2);
      ProjectInSingleAvx2(source, n / 8, rows, out, unsure, nullptr);
    }
    if (skipSingle || unsure.MoreThan(kRecheckOneByOneLimit)) {
      CountPath(TPath::ProjectInDoubleAvx2);
      unsure.Clear();
      ProjectInDoubleAvx2(source, n / 4, rows, out, unsure);
      ProjectOneByOneInDouble(source, n / 4 * 4, n, rows, out, unsure);
      return true;
    }
    for (int w = 0; w < kMaskWords; ++w) {
      for (uint32_t bits = unsure.Words[w]; bits != 0; bits &= bits - 1) {
        const int i = 32 * w + __builtin_ctz(bits);
        if (ProjectVertexInDouble(source + 3 * i, rows, out + 3 * i)) unsure.Reset(i);
      }
    }
    ProjectOneByOneInDouble(source, singleDone, n, rows, out, unsure);
    return false;
  }
#else
  (void)skipSingle;
#endif
  CountPath(TPath::ProjectInDoublePlain);
  ProjectOneByOneInDouble(source, 0, n, rows, out, unsure);
  return false;
}

// Tier 3: Floor of the extended row sum, saturated to the 32-bit range. Returns false for a
// value that is not a number. The floor of the nearest double is at most one above the
// extended floor (the double is within 2^-22 of the value in this range), so one exact
// comparison settles it without switching the x87 rounding mode.
bool ProjectRowExtended(const TAffineMatrix& m, int row, const float* p, int32_t& result) {
  const float* r = m.M + 4 * row;
  const Extended v = ((static_cast<Extended>(r[0]) * p[0] + static_cast<Extended>(r[1]) * p[1]) +
                      static_cast<Extended>(r[2]) * p[2]) +
                     static_cast<Extended>(r[3]);
  if (std::isnan(v)) return false;
  if (v >= 2147483647.0L) {
    result = INT32_MAX;
  } else if (v < -2147483648.0L) {
    result = INT32_MIN;
  } else {
    const double nearest = static_cast<double>(v);
    int64_t floored = static_cast<int64_t>(nearest);
    if (static_cast<double>(floored) > nearest) --floored;
    if (static_cast<Extended>(floored) > v) --floored;
    result = static_cast<int32_t>(floored);
  }
  return true;
}

void CopyOut(int32_t* destination, const int32_t* values, int64_t count, bool streaming) {
#if WIREFRAME_AVX2_KERNELS
  if (streaming && reinterpret_cast<uintptr_t>(destination) % 16 == 0) {
    const int64_t whole = count / 4 * 4;
    std::memcpy(destination + whole, values + whole,
                sizeof(int32_t) * static_cast<size_t>(count - whole));
    for (int64_t i = whole - 4; i >= 0; i -= 4) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(destination + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)));
    }
    return;
  }
#else
  (void)streaming;
#endif
  std::memcpy(destination, values, sizeof(int32_t) * static_cast<size_t>(count));
}

void FenceStreamedStores() {
#if WIREFRAME_AVX2_KERNELS
  _mm_sfence();
#endif
}

}  // namespace

void TransformVertices(const float* source, int32_t count, int32_t* destination) {
  TransformVertices(source, count, destination, TProjectionSink{});
}

void TransformVertices(const float* source, int32_t count, int32_t* destination,
                       const TProjectionSink& sink) {
  if (count <= 0) return;
  // A copy, so every vertex is projected through the same matrix.
  const TAffineMatrix matrix = ViewMatrix;
  const TProjectionRows rows = PrepareRows(matrix);
  const bool streaming = count >= kStreamingVertices;
  alignas(32) int32_t blocks[2][3 * kBlockVertices];
  TPendingBlock pending;
  // Past the caches the values are streamed, which needs 16-byte aligned stores.
  pending.Streaming = streaming && reinterpret_cast<uintptr_t>(destination) % 16 == 0;
  bool havePending = false;
  int current = 0;
  TUnsureMask unsure;
  int blocksWithoutSingle = 0;
  // Blocks start at multiples of the block size and are taken from the top down; inside a
  // block the unproven vertices are settled from the top down too, and a value that is not
  // a number stops the projection with the values above it (its own earlier rows included)
  // written and the rest untouched.
  for (int64_t begin = (count - 1) / kBlockVertices * kBlockVertices; begin >= 0;
       begin -= kBlockVertices) {
    const int n = static_cast<int>(std::min<int64_t>(kBlockVertices, count - begin));
    const float* blockSource = source + 3 * begin;
    int32_t* blockDestination = destination + 3 * begin;
    // Neighbouring blocks are alike: after a block that single precision could not settle,
    // the next few skip it, and then it is tried again.
    const bool skipSingle = blocksWithoutSingle > 0;
    if (skipSingle) --blocksWithoutSingle;
    int32_t* const block = blocks[current];
    if (ProjectBlockInSingleAndDouble(blockSource, n, rows, block, unsure, skipSingle,
                                      havePending ? &pending : nullptr) &&
        !skipSingle) {
      blocksWithoutSingle = kBlocksWithoutSingle;
    }
    havePending = false;
    for (int word = kMaskWords - 1; word >= 0; --word) {
      for (uint32_t bits = unsure.Words[word]; bits != 0;) {
        const int top = 31 - __builtin_clz(bits);
        bits &= ~(uint32_t{1} << top);
        const int i = 32 * word + top;
        CountPath(TPath::ProjectInExtended);
        for (int k = 0; k < 3; ++k) {
          if (!ProjectRowExtended(matrix, k, blockSource + 3 * i, block[3 * i + k])) {
            const int written = 3 * i + k;
            std::memcpy(blockDestination + 3 * i + 3, block + 3 * i + 3,
                        sizeof(int32_t) * static_cast<size_t>(3 * (n - i - 1)));
            std::memcpy(blockDestination + 3 * i, block + 3 * i,
                        sizeof(int32_t) * static_cast<size_t>(written - 3 * i));
            FenceStreamedStores();
            RaiseError(kInvalidFloatingPointOperation);
          }
        }
      }
    }
    // Settled: the sink reads the block while it is in the cache.
    if (sink.Consume != nullptr) sink.Consume(sink.Context, begin, block, n);
    if (n == kBlockVertices) {
      pending.Values = block;
      pending.Destination = blockDestination;
      havePending = true;
      current ^= 1;
    } else {
      CopyOut(blockDestination, block, 3 * static_cast<int64_t>(n), streaming);
    }
  }
  if (havePending) {
    CopyOut(pending.Destination, pending.Values, 3 * kBlockVertices, pending.Streaming);
  }
  if (streaming) FenceStreamedStores();
}
