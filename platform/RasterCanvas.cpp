#include "platform/RasterCanvas.h"

#include <algorithm>
#include <cstdlib>

#include "platform/LineClip.h"
#include "platform/ThreadPool.h"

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
  // A large canvas in parts on the pool: after a pass on several threads its pixels lie in
  // the other cores' caches, and one core took 0.13 ms to win back a 900 x 680 box.
  constexpr int64_t kPixelsPerPart = int64_t{1} << 17;
  const int64_t count = static_cast<int64_t>(pixels_.size());
  const int parts = static_cast<int>(std::min<int64_t>(count / kPixelsPerPart, ThreadCount()));
  if (parts <= 1) {
    std::fill(pixels_.begin(), pixels_.end(), kWhite);
    return;
  }
  TColor* pixels = pixels_.data();
  ParallelFor(parts, [&](int part) {
    const auto [begin, end] = PartRange(count, parts, part);
    std::fill(pixels + begin, pixels + end, kWhite);
  });
}

bool LineSetsPixel(int width, int height, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return LineReachesRect(TClipRect{0, 0, std::max(width, 0), std::max(height, 0)}, x0, y0, x1, y1);
}

void TRasterCanvas::LineClipped(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) {
  DrawLineClipped(pixels_.data(), width_, TClipRect{0, 0, width_, height_}, fromX, fromY, toX, toY,
                  penColor_);
}
