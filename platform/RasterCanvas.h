#pragma once
// A raster canvas of our own: a pixel buffer with the drawing state of a paint box
// canvas (pen colour, brush style, pen position) and a one-pixel line primitive.
// Pixels are 0x00RRGGBB, row by row from the top, Width() * Height() of them.

#include <cstddef>
#include <cstdint>
#include <vector>

using TColor = uint32_t;  // 0x00RRGGBB
inline constexpr TColor kWhite = 0x00FFFFFF;
inline constexpr TColor kBlack = 0x00000000;
inline constexpr TColor GreyColor(int g) {
  return (static_cast<TColor>(g) << 16) | (static_cast<TColor>(g) << 8) | static_cast<TColor>(g);
}

enum class TBrushStyle { Solid, Clear };

namespace raster_detail {
// Sets the pixels of a line whose two end points lie on a canvas of the given row length.
inline void LineInside(TColor* pixels, ptrdiff_t width, int32_t x0, int32_t y0, int32_t x1,
                       int32_t y1, TColor color);
}  // namespace raster_detail

class TRasterCanvas {
 public:
  TRasterCanvas() = default;
  TRasterCanvas(int width, int height) { SetSize(width, height); }

  // Resizes the buffer (negative sizes count as 0); every pixel becomes white.
  void SetSize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<TColor>& Pixels() const { return pixels_; }
  std::vector<TColor>& Pixels() { return pixels_; }
  TColor Pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

  // Fills the whole canvas white at once.
  void FillWhite();

  TColor PenColor() const { return penColor_; }
  void SetPenColor(TColor color) {
    penColor_ = color;
    ++penColorSets_;
  }
  // How often the pen colour has been set since the canvas was made (a drawing pass sets
  // it only where the colour changes).
  int64_t PenColorSets() const { return penColorSets_; }
  TBrushStyle BrushStyle() const { return brushStyle_; }
  void SetBrushStyle(TBrushStyle style) { brushStyle_ = style; }

  void MoveTo(int32_t x, int32_t y) {
    penX_ = x;
    penY_ = y;
  }
  // Draws a one-pixel solid line in the pen colour (copy mode) from the pen position up to
  // but not including (x, y), clipped exactly to the canvas rectangle, then moves the pen
  // to (x, y). End points may lie anywhere in the 32-bit range.
  //
  // The line: with n = max(|dx|, |dy|) it sets steps i = 0 .. n - 1 along the major axis (x
  // when |dx| >= |dy|), the minor coordinate moving Floor((2 i |dminor| + n) / (2 n)) from
  // the start (the nearest pixel, ties away from the start). A clipped line sets exactly
  // the pixels of the unclipped one that lie on the canvas.
  void LineTo(int32_t x, int32_t y) {
    const int32_t x0 = penX_;
    const int32_t y0 = penY_;
    penX_ = x;
    penY_ = y;
    if (Inside(x0, y0) & Inside(x, y)) {
      raster_detail::LineInside(pixels_.data(), width_, x0, y0, x, y, penColor_);
    } else {
      LineClipped(x0, y0, x, y);
    }
  }

  int32_t PenX() const { return penX_; }
  int32_t PenY() const { return penY_; }

 private:
  friend class TLineWriter;
  bool Inside(int32_t x, int32_t y) const {
    return (static_cast<uint32_t>(x) < static_cast<uint32_t>(width_)) &
           (static_cast<uint32_t>(y) < static_cast<uint32_t>(height_));
  }
  void LineClipped(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

  int width_ = 0;
  int height_ = 0;
  std::vector<TColor> pixels_;
  TColor penColor_ = kBlack;
  int64_t penColorSets_ = 0;
  TBrushStyle brushStyle_ = TBrushStyle::Solid;
  int32_t penX_ = 0;
  int32_t penY_ = 0;
};

// Many MoveTo / LineTo pairs in a row, as a drawing pass makes them, with the buffer, the
// size and the pen colour held in locals (a pixel store could otherwise alias them and
// force reloads). The canvas ends in the state the same calls on it would leave: pixels,
// pen colour and its count, and the pen position (written back when the writer goes).
class TLineWriter {
 public:
  explicit TLineWriter(TRasterCanvas& canvas)
      : canvas_(canvas),
        pixels_(canvas.pixels_.data()),
        width_(static_cast<uint32_t>(canvas.width_)),
        height_(static_cast<uint32_t>(canvas.height_)),
        color_(canvas.penColor_),
        endX_(canvas.penX_),
        endY_(canvas.penY_) {}
  ~TLineWriter() { canvas_.MoveTo(endX_, endY_); }
  TLineWriter(const TLineWriter&) = delete;
  TLineWriter& operator=(const TLineWriter&) = delete;

  void SetPenColor(TColor color) {
    canvas_.SetPenColor(color);
    color_ = color;
  }
  // MoveTo(x0, y0), then LineTo(x1, y1).
  void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    endX_ = x1;
    endY_ = y1;
    if ((static_cast<uint32_t>(x0) < width_) & (static_cast<uint32_t>(y0) < height_) &
        (static_cast<uint32_t>(x1) < width_) & (static_cast<uint32_t>(y1) < height_)) {
      raster_detail::LineInside(pixels_, width_, x0, y0, x1, y1, color_);
    } else {
      canvas_.LineClipped(x0, y0, x1, y1);
    }
  }

 private:
  TRasterCanvas& canvas_;
  TColor* pixels_;
  uint32_t width_;
  uint32_t height_;
  TColor color_;
  int32_t endX_;
  int32_t endY_;
};

// Both end points lie on the canvas, so every pixel does (the canvas is convex) and no
// difference needs more than 32 bits.
inline void raster_detail::LineInside(TColor* pixels, ptrdiff_t width, int32_t x0, int32_t y0,
                                      int32_t x1, int32_t y1, TColor color) {
  const int32_t dx = x1 - x0;
  const int32_t dy = y1 - y0;
  const int32_t ax = dx < 0 ? -dx : dx;
  const int32_t ay = dy < 0 ? -dy : dy;
  const int32_t n = ax > ay ? ax : ay;
  const ptrdiff_t stepX = (dx > 0) - (dx < 0);
  const ptrdiff_t stepY = ((dy > 0) - (dy < 0)) * width;
  ptrdiff_t index = static_cast<ptrdiff_t>(y0) * width + x0;
  if (n <= 2) {
    // The lines of a dense model seen whole: at most two pixels, the start (n >= 1) and,
    // when n = 2, the step (sign dx, sign dy) from it. For n <= 1 that step lands on the
    // end point (or the start), which lies on the canvas too, so both pixels are written
    // without a branch, keeping their own value where the line does not set them.
    // (The selections are bit masks: a compiler turns a conditional store into a branch.)
    const TColor setFirst = static_cast<TColor>(-static_cast<int32_t>(n > 0));
    const TColor setSecond = static_cast<TColor>(-static_cast<int32_t>(n == 2));
    const TColor first = pixels[index];
    pixels[index] = first ^ ((first ^ color) & setFirst);
    const ptrdiff_t next = index + stepX + stepY;
    const TColor second = pixels[next];
    pixels[next] = second ^ ((second ^ color) & setSecond);
    return;
  }
  const bool xMajor = ax >= ay;
  const int64_t twoMajor = 2 * int64_t{n};
  const int64_t twoMinor = 2 * int64_t{xMajor ? ay : ax};
  const ptrdiff_t majorStep = xMajor ? stepX : stepY;
  const ptrdiff_t minorStep = xMajor ? stepY : stepX;
  int64_t rest = n;
  for (int32_t i = 0; i < n; ++i) {
    pixels[index] = color;
    rest += twoMinor;
    const int64_t carry = (twoMajor - 1 - rest) >> 63;  // all ones when rest >= twoMajor
    rest -= twoMajor & carry;
    index += majorStep + (minorStep & carry);
  }
}
