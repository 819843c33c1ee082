#include "platform/RasterCanvas.h"

#include <algorithm>
#include <cstdlib>

// Clipping (RasterCanvas.h gives the line's definition) only chooses the range of steps i
// whose pixels fall inside the canvas; the pixels of that range are those of the unclipped
// line, stepped the same way from the first step kept.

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

void TRasterCanvas::SetSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  if (count > pixels_.capacity() || count < pixels_.capacity() / 4) {
    // The old buffer goes first, so the two are never held at once.
    pixels_ = std::vector<TColor>();
  }
  pixels_.assign(count, kWhite);
}

const TShortStep* TRasterCanvas::ShortSteps() {
  if (shortStepsWidth_ != width_) {
    shortStepsWidth_ = width_;
    const int64_t width = width_;
    // The 25 short deltas span 4 * width + 5 values, so their low bits differ in a table of
    // that many entries or more.
    size_t size = 8;
    while (size < static_cast<size_t>(4 * width + 5)) size *= 2;
    shortStepMask_ = static_cast<uint32_t>(size - 1);
    if (size < shortSteps_.capacity() / 4) shortSteps_ = std::vector<TShortStep>();
    shortSteps_.resize(size);
    // Every entry first belongs to a delta whose low bits lead elsewhere: no delta matches.
    const uint32_t otherHalf = static_cast<uint32_t>(size / 2);
    for (size_t slot = 0; slot < size; ++slot) {
      shortSteps_[slot] = {0, static_cast<int32_t>(static_cast<uint32_t>(slot) ^ otherHalf)};
    }
    if (width >= 5) {
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const int n = std::max(std::abs(dx), std::abs(dy));
          const int32_t delta = static_cast<int32_t>(dy * width + dx);
          // The second pixel of a line of n = 2 is the step (sign dx, sign dy) from the start;
          // shorter lines store twice at their start (or twice to the scratch word).
          const int32_t second =
              n == 2 ? static_cast<int32_t>((dx > 0) - (dx < 0) + ((dy > 0) - (dy < 0)) * width)
                     : 0;
          shortSteps_[static_cast<uint32_t>(delta) & shortStepMask_] = {second, delta};
        }
      }
    }
  }
  return shortSteps_.data();
}

void TRasterCanvas::FillWhite() {
  std::fill(pixels_.begin(), pixels_.end(), kWhite);
}

namespace {

// The steps i (first .. last) of a line whose pixels lie on a width x height canvas, with
// what stepping them needs.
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

// False when the line sets no pixel of the canvas.
bool ClipLine(int64_t width, int64_t height, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY,
              TClippedLine& line) {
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
  if (width == 0 || height == 0) return false;

  // The steps whose major coordinate lies inside: linear in i.
  const int64_t major0 = xMajor ? x0 : y0;
  const int64_t minor0 = xMajor ? y0 : x0;
  const int64_t majorLimit = (xMajor ? width : height) - 1;
  const int64_t minorLimit = (xMajor ? height : width) - 1;
  const bool majorUp = (xMajor ? dx : dy) >= 0;
  const bool minorUp = (xMajor ? dy : dx) >= 0;
  int64_t first = 0;
  int64_t last = major - 1;
  if (majorUp) {
    first = std::max(first, -major0);
    last = std::min(last, majorLimit - major0);
  } else {
    first = std::max(first, major0 - majorLimit);
    last = std::min(last, major0);
  }
  if (first > last) return false;

  // The steps whose minor offset k (0 <= k <= minor) keeps the minor coordinate inside.
  int64_t kLow = minorUp ? -minor0 : minor0 - minorLimit;
  const int64_t kHigh = minorUp ? minorLimit - minor0 : minor0;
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

bool LineSetsPixel(int width, int height, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  TClippedLine line;
  return ClipLine(std::max(width, 0), std::max(height, 0), x0, y0, x1, y1, line);
}

void TRasterCanvas::LineClipped(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) {
  TClippedLine line;
  if (!ClipLine(width_, height_, fromX, fromY, toX, toY, line)) return;
  const ptrdiff_t rowStep = width_;
  const ptrdiff_t stepX = (line.XMajor ? line.MajorUp : line.MinorUp) ? 1 : -1;
  const ptrdiff_t stepY = (line.XMajor ? line.MinorUp : line.MajorUp) ? rowStep : -rowStep;
  const ptrdiff_t majorStep = line.XMajor ? stepX : stepY;
  const ptrdiff_t minorStep = line.XMajor ? stepY : stepX;

  // The minor offset and the remainder at the first step kept.
  const int64_t major = line.Major;
  const Int128 numerator = Int128(2) * line.First * line.Minor + major;
  const int64_t k = static_cast<int64_t>(numerator / (2 * major));
  const int64_t rest = static_cast<int64_t>(numerator % (2 * major));
  const int64_t majorAt = line.MajorUp ? line.Major0 + line.First : line.Major0 - line.First;
  const int64_t minorAt = line.MinorUp ? line.Minor0 + k : line.Minor0 - k;
  const int64_t px = line.XMajor ? majorAt : minorAt;
  const int64_t py = line.XMajor ? minorAt : majorAt;
  StepLine(pixels_.data(), py * rowStep + px, line.Last - line.First + 1, majorStep, minorStep,
           2 * major, 2 * line.Minor, rest, penColor_);
}
