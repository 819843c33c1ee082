#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "platform/RasterCanvas.h"

namespace {

constexpr TColor kInk = 0x00123456;
__extension__ typedef __int128 Int128;

using Pixels = std::vector<std::pair<int, int>>;

// The pixels of the canvas that are not white, row by row.
Pixels InkedPixels(const TRasterCanvas& canvas) {
  Pixels inked;
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      if (canvas.Pixel(x, y) != kWhite) inked.emplace_back(x, y);
    }
  }
  return inked;
}

Pixels DrawOne(int width, int height, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  TRasterCanvas canvas(width, height);
  canvas.SetPenColor(kInk);
  canvas.MoveTo(static_cast<int32_t>(x0), static_cast<int32_t>(y0));
  canvas.LineTo(static_cast<int32_t>(x1), static_cast<int32_t>(y1));
  return InkedPixels(canvas);
}

// The line's definition evaluated step by step without any clipping: step i of n along the
// major axis, minor offset Floor((2 i |dminor| + |dmajor|) / (2 |dmajor|)). Only the steps
// whose major coordinate lies on the canvas are evaluated, so end points anywhere in the
// 32-bit range cost no more than a canvas width.
Pixels ReferenceLine(int width, int height, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const int64_t dx = x1 - x0;
  const int64_t dy = y1 - y0;
  const int64_t ax = dx < 0 ? -dx : dx;
  const int64_t ay = dy < 0 ? -dy : dy;
  const bool xMajor = ax >= ay;
  const int64_t n = xMajor ? ax : ay;
  std::vector<std::vector<bool>> set(height, std::vector<bool>(width, false));
  const int limit = xMajor ? width : height;
  for (int64_t along = 0; along < limit; ++along) {
    const int64_t start = xMajor ? x0 : y0;
    const int64_t direction = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int64_t i = (along - start) * direction;
    if (i < 0 || i >= n) continue;
    const Int128 numerator = Int128(2) * i * (xMajor ? ay : ax) + n;
    const int64_t k = static_cast<int64_t>(numerator / (Int128(2) * n));
    const int64_t across = xMajor ? y0 + (dy < 0 ? -k : k) : x0 + (dx < 0 ? -k : k);
    const int64_t x = xMajor ? along : across;
    const int64_t y = xMajor ? across : along;
    if (x >= 0 && x < width && y >= 0 && y < height) set[y][x] = true;
  }
  Pixels pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (set[y][x]) pixels.emplace_back(x, y);
    }
  }
  return pixels;
}

TEST(RasterCanvas, NewAndResizedCanvasesAreWhite) {
  TRasterCanvas canvas(3, 2);
  EXPECT_EQ(canvas.Pixels(), std::vector<TColor>(6, kWhite));
  canvas.SetPenColor(kInk);
  canvas.MoveTo(0, 0);
  canvas.LineTo(3, 0);
  canvas.SetSize(2, 2);
  EXPECT_EQ(canvas.Pixels(), std::vector<TColor>(4, kWhite));
  canvas.LineTo(0, 1);
  canvas.FillWhite();
  EXPECT_EQ(canvas.Pixels(), std::vector<TColor>(4, kWhite));
  canvas.SetSize(-5, 4);  // negative sizes count as 0
  EXPECT_EQ(canvas.Width(), 0);
  EXPECT_TRUE(canvas.Pixels().empty());
  canvas.LineTo(-100, 100);  // nothing to draw on, nothing breaks
  EXPECT_EQ(canvas.PenX(), -100);
}

// The buffer after a first size and a second one: kept (same memory) unless the second
// needs more, or less than a quarter of what the buffer holds.
TEST(RasterCanvas, BufferKeptForSimilarSizesFreedBelowAQuarter) {
  struct TResize {
    const char* Name;
    int FirstWidth, FirstHeight, SecondWidth, SecondHeight;
    bool Kept;
    size_t Capacity;  // after the second size
  };
  const TResize resizes[] = {
      {"SameSizeAgain", 800, 600, 800, 600, true, 480000},
      {"SmallerAboveAQuarter", 800, 600, 400, 301, true, 480000},
      {"ExactlyAQuarter", 800, 600, 400, 300, true, 480000},
      {"BelowAQuarter", 800, 600, 400, 299, false, 119600},
      {"HugeThenNormal", 3000, 2000, 878, 624, false, 547872},
      {"Larger", 400, 300, 401, 300, false, 120300},
      {"ToNothing", 800, 600, 0, 600, false, 0},
  };
  for (const TResize& r : resizes) {
    TRasterCanvas canvas(r.FirstWidth, r.FirstHeight);
    const TColor* before = canvas.Pixels().data();
    canvas.SetSize(r.SecondWidth, r.SecondHeight);
    EXPECT_EQ(canvas.Capacity(), r.Capacity) << r.Name;
    if (r.Kept) {
      EXPECT_EQ(canvas.Pixels().data(), before) << r.Name;
    }
    EXPECT_EQ(canvas.Pixels(),
              std::vector<TColor>(static_cast<size_t>(r.SecondWidth) * r.SecondHeight, kWhite))
        << r.Name;
  }

  // Redraws at one size clear and draw in the buffer they have.
  TRasterCanvas canvas(878, 624);
  const TColor* buffer = canvas.Pixels().data();
  for (int redraw = 0; redraw < 2; ++redraw) {
    canvas.FillWhite();
    canvas.MoveTo(0, 0);
    canvas.LineTo(877, 623);
    canvas.SetSize(878, 624);
  }
  EXPECT_EQ(canvas.Pixels().data(), buffer);
  EXPECT_EQ(canvas.Capacity(), size_t{878} * 624);
}

TEST(RasterCanvas, LinesSetStartButNotEndWithTiesAwayFromStart) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    Pixels expected;
  };
  const Case cases[] = {
      {"horizontal", 1, 1, 5, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {"leftward", 4, 2, 1, 2, {{2, 2}, {3, 2}, {4, 2}}},
      {"vertical up", 2, 3, 2, 0, {{2, 1}, {2, 2}, {2, 3}}},
      {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
      // Slope 1/4: the half-way step 2 goes to the next row.
      {"shallow", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {"shallow reversed", 4, 1, 0, 0, {{1, 0}, {2, 0}, {3, 1}, {4, 1}}},
      {"steep", 0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {"one pixel", 3, 3, 4, 4, {{3, 3}}},
      {"zero length", 2, 2, 2, 2, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DrawOne(6, 5, c.x0, c.y0, c.x1, c.y1), c.expected) << c.name;
  }
}

TEST(RasterCanvas, PenColourAndPositionFollowTheCalls) {
  TRasterCanvas canvas(4, 4);
  canvas.SetPenColor(0x00AABBCC);
  canvas.MoveTo(0, 0);
  canvas.LineTo(2, 0);
  EXPECT_EQ(canvas.PenX(), 2);
  EXPECT_EQ(canvas.PenY(), 0);
  canvas.SetPenColor(0x00010203);
  canvas.LineTo(2, 2);  // continues from the pen position, overdrawing nothing of the first
  EXPECT_EQ(canvas.Pixel(0, 0), 0x00AABBCCu);
  EXPECT_EQ(canvas.Pixel(1, 0), 0x00AABBCCu);
  EXPECT_EQ(canvas.Pixel(2, 0), 0x00010203u);
  EXPECT_EQ(canvas.Pixel(2, 1), 0x00010203u);
  EXPECT_EQ(canvas.Pixel(2, 2), kWhite);
  EXPECT_EQ(canvas.PenColorSets(), 2);
}

// Clipping sets exactly the pixels the unclipped line sets inside the canvas: each line is
// drawn once clipped and once, shifted, on a canvas large enough to hold all of it.
TEST(RasterCanvas, ClippedLinesMatchTheUnclippedOnALargeCanvas) {
  constexpr int kWidth = 37;
  constexpr int kHeight = 23;
  constexpr int kMargin = 120;
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> coordinate(-kMargin, kMargin + 40);
  TRasterCanvas large(kWidth + 2 * kMargin + 40, kHeight + 2 * kMargin + 40);
  large.SetPenColor(kInk);
  int crossing = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int x0 = coordinate(random), y0 = coordinate(random);
    const int x1 = coordinate(random), y1 = coordinate(random);
    large.FillWhite();
    large.MoveTo(x0 + kMargin, y0 + kMargin);
    large.LineTo(x1 + kMargin, y1 + kMargin);
    Pixels expected;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (large.Pixel(x + kMargin, y + kMargin) != kWhite) expected.emplace_back(x, y);
      }
    }
    crossing += !expected.empty();
    ASSERT_EQ(DrawOne(kWidth, kHeight, x0, y0, x1, y1), expected)
        << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
  }
  EXPECT_GT(crossing, 300);  // the trials do exercise lines that cross the canvas
}

TEST(RasterCanvas, LinesNear32BitLimitsMatchTheStepwiseDefinition) {
  constexpr int64_t kMin = INT32_MIN;
  constexpr int64_t kMax = INT32_MAX;
  struct Case {
    const char* name;
    int64_t x0, y0, x1, y1;
  };
  const Case cases[] = {
      {"corner to corner", kMin, kMin, kMax, kMax},
      {"corner to corner reversed", kMax, kMax, kMin, kMin},
      {"anti-diagonal", kMin, kMax, kMax, kMin},
      {"far left into the canvas", kMin, 20, 30, 25},
      {"canvas to far right", 10, 10, kMax, 11},
      {"far above to far below, steep", 40, kMin, 41, kMax},
      {"far below to the canvas", 5, kMax, 7, 3},
      {"shallow through the middle", kMin, -1000, kMax, 1000},
      {"tie-heavy slope", kMin, kMin / 2, kMax, kMax / 2},
      {"just past the right edge", kMin, 0, 100, 1},
      {"grazing the top-left corner", -1000000000, 1000000000 - 1, 1000000000, -1000000000},
      {"both ends outside, missing", kMin, kMin, kMin + 10, kMax},
      {"steep, stepping into the last column at y = 0", 62, kMin, 63, kMax},
  };
  for (const Case& c : cases) {
    const Pixels expected = ReferenceLine(64, 48, c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(DrawOne(64, 48, c.x0, c.y0, c.x1, c.y1), expected) << c.name;
  }
  // The crossing cases do put pixels on the canvas.
  EXPECT_FALSE(ReferenceLine(64, 48, kMin, kMin, kMax, kMax).empty());
  EXPECT_FALSE(ReferenceLine(64, 48, kMin, -1000, kMax, 1000).empty());
  EXPECT_EQ(ReferenceLine(64, 48, 62, kMin, 63, kMax).size(), 48u);
}

TEST(RasterCanvas, RandomFarLinesMatchTheStepwiseDefinition) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int64_t> anywhere(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int64_t> onCanvas(0, 40);
  int crossing = 0;
  for (int trial = 0; trial < 400; ++trial) {
    // Aim from a far point through a canvas point, and on as far beyond it as 32 bits allow.
    const int64_t x0 = anywhere(random), y0 = anywhere(random);
    const int64_t cx = onCanvas(random), cy = onCanvas(random);
    int64_t x1 = cx + (cx - x0), y1 = cy + (cy - y0);
    x1 = std::clamp<int64_t>(x1, INT32_MIN, INT32_MAX);
    y1 = std::clamp<int64_t>(y1, INT32_MIN, INT32_MAX);
    const Pixels expected = ReferenceLine(41, 41, x0, y0, x1, y1);
    crossing += !expected.empty();
    ASSERT_EQ(DrawOne(41, 41, x0, y0, x1, y1), expected)
        << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
  }
  EXPECT_GT(crossing, 200);
}

// The short-line writer sets what LineTo sets, for every step it accepts, from starts near
// the edges it allows; it refuses every other step and then draws nothing.
TEST(RasterCanvas, ShortLineWriterMatchesLineTo) {
  constexpr int kWidth = 9, kHeight = 7;
  for (int startY = 2; startY <= kHeight - 3; ++startY) {
    for (int startX = 2; startX <= kWidth - 3; ++startX) {
      for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
          const bool accepted = std::abs(dx) <= 2 && std::abs(dy) <= 2;
          TRasterCanvas expected(kWidth, kHeight);
          expected.SetPenColor(kInk);
          if (accepted) {
            expected.MoveTo(startX, startY);
            expected.LineTo(startX + dx, startY + dy);
          }
          TRasterCanvas canvas(kWidth, kHeight);
          canvas.SetPenColor(kInk);
          {
            TShortLineWriter lines(canvas);
            EXPECT_EQ(lines.Draw(startY * kWidth + startX, dy * kWidth + dx), accepted)
                << dx << ", " << dy;
          }
          EXPECT_EQ(canvas.Pixels(), expected.Pixels())
              << "from (" << startX << ", " << startY << ") by (" << dx << ", " << dy << ")";
        }
      }
    }
  }
  // Steps far outside the table, in both directions, are refused too.
  TRasterCanvas canvas(kWidth, kHeight);
  TShortLineWriter lines(canvas);
  EXPECT_FALSE(lines.Draw(30, INT32_MAX));
  EXPECT_FALSE(lines.Draw(30, INT32_MIN));
  EXPECT_FALSE(lines.Draw(30, 3 * kWidth));
  // So are steps that share their low bits with a short one (and are too far to be short
  // themselves), whatever the table's size.
  for (int bits = 6; bits < 31; ++bits) {
    for (const int32_t shortStep : {0, 1, -1, 2 * kWidth + 2, -2 * kWidth - 2}) {
      EXPECT_FALSE(lines.Draw(30, shortStep + (int32_t{1} << bits))) << shortStep << ", " << bits;
      EXPECT_FALSE(lines.Draw(30, shortStep - (int32_t{1} << bits))) << shortStep << ", " << bits;
    }
  }
  EXPECT_EQ(canvas.Pixels(), std::vector<TColor>(kWidth * kHeight, kWhite));
}

// Lines with both end points on the canvas, of every length up to 10 and every slope, from
// the corners and the middle (lines that end on the border): LineTo and the short-line
// writer's DrawInside set the stepwise definition's pixels and no others.
TEST(RasterCanvas, LinesInsideTheCanvasMatchTheStepwiseDefinition) {
  constexpr int kSide = 23;
  constexpr int kReach = 10;
  const int starts[][2] = {
      {0, 0}, {kSide - 1, 0}, {0, kSide - 1}, {kSide - 1, kSide - 1}, {11, 11}};
  for (const auto& start : starts) {
    for (int dy = -kReach; dy <= kReach; ++dy) {
      for (int dx = -kReach; dx <= kReach; ++dx) {
        const int x1 = start[0] + dx, y1 = start[1] + dy;
        if (x1 < 0 || x1 >= kSide || y1 < 0 || y1 >= kSide) continue;
        const Pixels expected = ReferenceLine(kSide, kSide, start[0], start[1], x1, y1);
        ASSERT_EQ(DrawOne(kSide, kSide, start[0], start[1], x1, y1), expected)
            << "(" << start[0] << ", " << start[1] << ") by (" << dx << ", " << dy << ")";
        TRasterCanvas canvas(kSide, kSide);
        canvas.SetPenColor(kInk);
        TShortLineWriter(canvas).DrawInside(start[0], start[1], x1, y1);
        ASSERT_EQ(InkedPixels(canvas), expected)
            << "(" << start[0] << ", " << start[1] << ") by (" << dx << ", " << dy << ")";
      }
    }
  }
}

}  // namespace
