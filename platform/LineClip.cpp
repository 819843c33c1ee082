#include "platform/LineClip.h"

#include <algorithm>

// Clipping only chooses the range of steps i whose pixels fall inside the rectangle; the
// pixels of that range are those of the unclipped line, stepped the same way from the first
// step kept.

namespace {

__extension__ typedef __int128 Int128;  // products of two 33-bit values

int64_t CeilDivide(Int128 numerator, int64_t denominator) {  // denominator > 0
  Int128 quotient = numerator / denominator;
  if (numerator % denominator != 0 && numerator > 0) ++quotient;
  // Callers clamp the result to the step range, so the value only has to keep its order.
  if (quotient > INT64_MAX / 4) return INT64_MAX / 4;
  if (quotient < INT64_MIN / 4) return INT64_MIN / 4;
  return static_cast<int64_t>(quotient);
}

// Steps the line from step iFirst to iLast inclusive, writing straight into the buffer.
// major/minor steps are index offsets; twoMajor = 2 |dmajor|, twoMinor = 2 |dminor|, and
// rest is the remainder of the minor coordinate's numerator at iFirst (0 <= rest < twoMajor).
inline void StepLine(TColor* pixels, ptrdiff_t index, int64_t count, ptrdiff_t majorStep,
                     ptrdiff_t minorStep, int64_t twoMajor, int64_t twoMinor, int64_t rest,
                     TColor color) {
  for (int64_t i = 0; i < count; ++i) {
    pixels[index] = color;
    index += majorStep;
    rest += twoMinor;
    const bool carry = rest >= twoMajor;
    rest -= carry ? twoMajor : 0;
    index += carry ? minorStep : 0;
  }
}

}  // namespace

namespace {

// The steps i (First .. Last) of a line whose pixels lie in a rectangle, with what stepping
// them needs.
struct TClippedLine {
  bool XMajor;
  bool MajorUp;
  bool MinorUp;
  int64_t Major;  // number of pixels set before clipping
  int64_t Minor;
  int64_t Major0;
  int64_t Minor0;
  int64_t First;
  int64_t Last;
};

// False when the line sets no pixel of the rectangle.
bool ClipLine(const TClipRect& rect, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY,
              TClippedLine& line) {
  if (rect.Left >= rect.Right || rect.Top >= rect.Bottom) return false;
  const int64_t x0 = fromX;
  const int64_t y0 = fromY;
  const int64_t dx = int64_t{toX} - x0;
  const int64_t dy = int64_t{toY} - y0;
  const int64_t ax = dx < 0 ? -dx : dx;
  const int64_t ay = dy < 0 ? -dy : dy;
  const bool xMajor = ax >= ay;
  const int64_t major = xMajor ? ax : ay;
  if (major == 0) return false;
  const int64_t minor = xMajor ? ay : ax;

  // The steps whose major coordinate lies inside: linear in i.
  const int64_t major0 = xMajor ? x0 : y0;
  const int64_t minor0 = xMajor ? y0 : x0;
  const int64_t majorLow = xMajor ? rect.Left : rect.Top;
  const int64_t majorHigh = (xMajor ? rect.Right : rect.Bottom) - 1;
  const int64_t minorLow = xMajor ? rect.Top : rect.Left;
  const int64_t minorHigh = (xMajor ? rect.Bottom : rect.Right) - 1;
  const bool majorUp = (xMajor ? dx : dy) >= 0;
  const bool minorUp = (xMajor ? dy : dx) >= 0;
  int64_t first = 0;
  int64_t last = major - 1;
  if (majorUp) {
    first = std::max(first, majorLow - major0);
    last = std::min(last, majorHigh - major0);
  } else {
    first = std::max(first, major0 - majorHigh);
    last = std::min(last, major0 - majorLow);
  }
  if (first > last) return false;

  // The steps whose minor offset k (0 <= k <= minor) keeps the minor coordinate inside.
  int64_t kLow = minorUp ? minorLow - minor0 : minor0 - minorHigh;
  const int64_t kHigh = minorUp ? minorHigh - minor0 : minor0 - minorLow;
  if (kHigh < 0 || kLow > minor) return false;
  kLow = std::max<int64_t>(kLow, 0);
  if (minor == 0) {
    if (kLow > 0) return false;
  } else {
    // k_i >= K  <=>  i >= (2K - 1) * major / (2 * minor); k_i <= K  <=>  i < (2K + 1) * major
    // / (2 * minor). The products reach 2^66, hence 128 bits.
    if (kLow > 0) first = std::max(first, CeilDivide(Int128(2 * kLow - 1) * major, 2 * minor));
    if (kHigh < minor)
      last = std::min(last, CeilDivide(Int128(2 * kHigh + 1) * major, 2 * minor) - 1);
  }
  if (first > last) return false;
  line = {xMajor, majorUp, minorUp, major, minor, major0, minor0, first, last};
  return true;
}

}  // namespace

bool LineReachesRect(const TClipRect& rect, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  TClippedLine line;
  return ClipLine(rect, x0, y0, x1, y1, line);
}

bool ClipLineSteps(ptrdiff_t width, const TClipRect& rect, int32_t fromX, int32_t fromY,
                   int32_t toX, int32_t toY, TLineSteps& steps) {
  TClippedLine line;
  if (!ClipLine(rect, fromX, fromY, toX, toY, line)) return false;
  const ptrdiff_t stepX = (line.XMajor ? line.MajorUp : line.MinorUp) ? 1 : -1;
  const ptrdiff_t stepY = (line.XMajor ? line.MinorUp : line.MajorUp) ? width : -width;
  // The minor offset and the remainder at the first step kept.
  const int64_t major = line.Major;
  int64_t k = 0;
  int64_t rest = major;
  if (line.First != 0) {
    const Int128 numerator = Int128(2) * line.First * line.Minor + major;
    k = static_cast<int64_t>(numerator / (2 * major));
    rest = static_cast<int64_t>(numerator % (2 * major));
  }
  const int64_t majorAt = line.MajorUp ? line.Major0 + line.First : line.Major0 - line.First;
  const int64_t minorAt = line.MinorUp ? line.Minor0 + k : line.Minor0 - k;
  const int64_t px = line.XMajor ? majorAt : minorAt;
  const int64_t py = line.XMajor ? minorAt : majorAt;
  steps.First = line.First;
  steps.Count = line.Last - line.First + 1;
  steps.Steps = major;
  steps.Index = static_cast<ptrdiff_t>(py * width + px);
  steps.MajorStep = line.XMajor ? stepX : stepY;
  steps.MinorStep = line.XMajor ? stepY : stepX;
  steps.TwoMajor = 2 * major;
  steps.TwoMinor = 2 * line.Minor;
  steps.Rest = rest;
  return true;
}

void DrawLineClipped(TColor* pixels, ptrdiff_t width, const TClipRect& rect, int32_t fromX,
                     int32_t fromY, int32_t toX, int32_t toY, TColor color) {
  TLineSteps steps;
  if (!ClipLineSteps(width, rect, fromX, fromY, toX, toY, steps)) return;
  StepLine(pixels, steps.Index, steps.Count, steps.MajorStep, steps.MinorStep, steps.TwoMajor,
           steps.TwoMinor, steps.Rest, color);
}
