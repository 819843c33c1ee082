#pragma once
// A raster canvas of our own: a pixel buffer with the drawing state of a paint box
// canvas (pen colour, brush style, pen position) and a one-pixel line primitive.
// Pixels are 0x00RRGGBB, row by row from the top, Width() * Height() of them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Color.h"

// The line steps' conditional moves are written in x86-64 assembly where the compiler takes
// it (compilers turn the selections into branches, which mispredict). Building with
// WIREFRAME_CANVAS_ASM=0 gives the portable form, which tests_plain_canvas runs.
#ifndef WIREFRAME_CANVAS_ASM
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define WIREFRAME_CANVAS_ASM 1
#else
#define WIREFRAME_CANVAS_ASM 0
#endif
#endif

enum class TBrushStyle { Solid, Clear };

// A line of at most 2 pixels in x and y, by its step delta = dy * width + dx (unique for
// widths of 5 or more): the offset of the pixel its second store goes to, relative to its
// first (the step (sign dx, sign dy) when n = max(|dx|, |dy|) = 2; 0 when n = 1, which sets
// its start pixel twice, and for n = 0, whose two stores both go to a scratch word). The
// table is indexed by the delta's low bits; an entry belongs to the delta in its Tag, and
// any other delta with those low bits is not a short line.
struct TShortStep {
  int32_t Second = 0;
  int32_t Tag = 0;
};

namespace raster_detail {
// Sets the pixels of a line whose two end points lie on a canvas of the given row length.
inline void LineInside(TColor* pixels, ptrdiff_t width, int32_t x0, int32_t y0, int32_t x1,
                       int32_t y1, TColor color);
}  // namespace raster_detail

class TRasterCanvas {
 public:
  TRasterCanvas() = default;
  TRasterCanvas(int width, int height) { SetSize(width, height); }

  // Resizes the buffer (negative sizes count as 0); every pixel becomes white. The buffer
  // is reallocated only when it is too small, or more than four times too large (memory
  // goes back after a huge size); any other size reuses it.
  void SetSize(int width, int height);
  // Pixels the buffer holds room for.
  size_t Capacity() const { return pixels_.capacity(); }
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
  // The pen state that sets settings of the pen colour leave, the last in color: for a
  // drawing pass whose lines were drawn on other threads.
  void RecordPenColorSets(TColor color, int64_t sets) {
    penColor_ = color;
    penColorSets_ += sets;
  }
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
    if (static_cast<int>(Inside(x0, y0)) & static_cast<int>(Inside(x, y))) {
      raster_detail::LineInside(pixels_.data(), width_, x0, y0, x, y, penColor_);
    } else {
      LineClipped(x0, y0, x, y);
    }
  }

  int32_t PenX() const { return penX_; }
  int32_t PenY() const { return penY_; }

 private:
  friend class TShortLineWriter;
  bool Inside(int32_t x, int32_t y) const {
    return (static_cast<uint32_t>(x) < static_cast<uint32_t>(width_)) &
           (static_cast<uint32_t>(y) < static_cast<uint32_t>(height_));
  }
  void LineClipped(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // The short-line steps of the current width, indexed by delta & ShortStepMask().
  const TShortStep* ShortSteps();
  uint32_t ShortStepMask() const { return shortStepMask_; }

  int width_ = 0;
  int height_ = 0;
  std::vector<TColor> pixels_;
  TColor penColor_ = kBlack;
  int64_t penColorSets_ = 0;
  TBrushStyle brushStyle_ = TBrushStyle::Solid;
  int32_t penX_ = 0;
  int32_t penY_ = 0;
  std::vector<TShortStep> shortSteps_;
  int shortStepsWidth_ = -1;
  uint32_t shortStepMask_ = 0;
  TColor scratch_ = 0;  // where the short lines' stores of pixels they do not set go
};

// Whether LineTo from (x0, y0) to (x1, y1) sets at least one pixel of a width x height
// canvas (a line of no length sets none).
bool LineSetsPixel(int width, int height, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// The lines of a drawing pass that are at most 2 pixels long in x and y and start at least
// 2 pixels inside the canvas, which are most of the lines of a dense model seen whole, as a
// table look-up and two masked stores; the buffer, its width and the pen colour are held in
// locals (a pixel store could otherwise alias them and force reloads). Such a line sets the
// pixels LineTo sets; the pen position is left to the caller.
class TShortLineWriter {
 public:
  explicit TShortLineWriter(TRasterCanvas& canvas)
      : canvas_(canvas),
        pixels_(reinterpret_cast<uintptr_t>(canvas.pixels_.data())),
        color_(canvas.penColor_),
        scratch_(reinterpret_cast<uintptr_t>(&canvas.scratch_)),
        steps_(canvas.ShortSteps()),
        stepMask_(canvas.ShortStepMask()),
        width_(canvas.width_) {}
  TShortLineWriter(const TShortLineWriter&) = delete;
  TShortLineWriter& operator=(const TShortLineWriter&) = delete;

  // After the canvas's pen colour was set.
  void FollowPenColor() { color_ = canvas_.penColor_; }

  // The line from pixel start (y * Width() + x, at least 2 pixels from every edge of a
  // canvas at least 5 pixels wide and high) to pixel start + delta when that end lies at
  // most 2 pixels away in x and in y; false, drawing nothing, for any other delta.
  // Only stores: reading the pixels back would chain the lines that share a pixel through
  // memory, and neighbouring lines of a dense model mostly do.
  bool Draw(uint32_t start, int32_t delta) {
    uintptr_t first;
    uintptr_t second;
    if (Plan(start, delta, first, second) != 0) return false;
    Store(first);
    Store(second);
    return true;
  }

  // Draw in two halves without a branch, as values a loop can hold in registers (the
  // writer's fields could be overwritten by any pixel store, as far as a compiler knows).
  struct TPlanner {
    uintptr_t Pixels;
    uintptr_t Scratch;
    const TShortStep* Steps;
    uint32_t StepMask;
    TColor Color;

    // 0 when the step is short, with the two addresses to Store the pen colour at (a line
    // of no pixels has both sent to a scratch word), else not 0 and addresses that must not
    // be used. A caller can plan several lines, all their loads first, before it stores
    // any: a load waits for the addresses of the stores before it.
    uint32_t Plan(uint32_t start, int32_t delta, uintptr_t& first, uintptr_t& second) const {
      const TShortStep& entry = Steps[static_cast<uint32_t>(delta) & StepMask];
      const uintptr_t start0 = Pixels + sizeof(TColor) * static_cast<uintptr_t>(start);
      first = start0;
      // A conditional move: compilers turn the selection into a branch, which mispredicts
      // on the lines of no pixels, which are frequent and irregular.
#if WIREFRAME_CANVAS_ASM
      asm("test %1, %1\n\tcmovz %2, %0" : "+r"(first) : "r"(delta), "r"(Scratch) : "cc");
#else
      first = delta == 0 ? Scratch : start0;
#endif
      second = first + sizeof(TColor) * static_cast<uintptr_t>(static_cast<intptr_t>(entry.Second));
      return static_cast<uint32_t>(entry.Tag ^ delta);
    }
    void Store(uintptr_t address) const {
      *reinterpret_cast<TColor*>(address) = Color;
    }
  };
  // In the current pen colour.
  TPlanner Planner() const {
    return {pixels_, scratch_, steps_, stepMask_, color_};
  }
  uint32_t Plan(uint32_t start, int32_t delta, uintptr_t& first, uintptr_t& second) const {
    return Planner().Plan(start, delta, first, second);
  }
  void Store(uintptr_t address) const {
    *reinterpret_cast<TColor*>(address) = color_;
  }

  // Any line whose two end points lie on the canvas, in the pen colour: the pixels LineTo
  // sets, without its checks and the canvas's fields.
  void DrawInside(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    raster_detail::LineInside(reinterpret_cast<TColor*>(pixels_), width_, x0, y0, x1, y1, color_);
  }

 private:
  TRasterCanvas& canvas_;
  uintptr_t pixels_;  // as a number: a refused plan's addresses may lie off the canvas
  TColor color_;
  uintptr_t scratch_;
  const TShortStep* steps_;
  uint32_t stepMask_;
  ptrdiff_t width_;
};

// One step of a line: the pixel address moves by the major step, or by the diagonal one
// when the minor coordinate carries (rest - 2n reaching 0 as it runs up from -n). The
// selections are conditional moves on the flags of the addition itself, so the remainder's
// chain costs two operations per pixel (compilers turn them into a branch otherwise, which
// mispredicts on most slopes).
namespace raster_detail {
inline void StepLinePixel(uintptr_t& address, int64_t& rest, int64_t twoMinor, int64_t carryDiff,
                          uintptr_t majorStep, uintptr_t diagonalStep) {
#if WIREFRAME_CANVAS_ASM
  uintptr_t step;
  int64_t carried;
  asm("lea (%[rest], %[diff]), %[carried]\n\t"
      "mov %[major], %[step]\n\t"
      "add %[twoMinor], %[rest]\n\t"
      "cmovns %[carried], %[rest]\n\t"
      "cmovns %[diagonal], %[step]\n\t"
      "add %[step], %[address]"
      : [rest] "+r"(rest), [address] "+r"(address), [carried] "=&r"(carried), [step] "=&r"(step)
      : [diff] "r"(carryDiff), [major] "r"(majorStep), [twoMinor] "r"(twoMinor),
        [diagonal] "r"(diagonalStep)
      : "cc");
#else
  rest += twoMinor;
  const int64_t carry = ~(rest >> 63);  // all ones when rest >= 0
  address += majorStep + ((diagonalStep - majorStep) & static_cast<uintptr_t>(carry));
  rest -= (twoMinor - carryDiff) & carry;
#endif
}

}  // namespace raster_detail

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
  // Byte steps, as unsigned numbers: the address after the line's last step may lie off the
  // canvas, and is never stored at.
  const uintptr_t majorStep = sizeof(TColor) * static_cast<uintptr_t>(xMajor ? stepX : stepY);
  const uintptr_t diagonalStep = sizeof(TColor) * static_cast<uintptr_t>(stepX + stepY);
  uintptr_t address =
      reinterpret_cast<uintptr_t>(pixels) + sizeof(TColor) * static_cast<uintptr_t>(index);
  int64_t rest = -int64_t{n};
  for (int32_t i = 0; i < n; ++i) {
    *reinterpret_cast<TColor*>(address) = color;
    raster_detail::StepLinePixel(address, rest, twoMinor, twoMinor - twoMajor, majorStep,
                                 diagonalStep);
  }
}
