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
  void LineTo(int32_t x, int32_t y);

  int32_t PenX() const { return penX_; }
  int32_t PenY() const { return penY_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<TColor> pixels_;
  TColor penColor_ = kBlack;
  int64_t penColorSets_ = 0;
  TBrushStyle brushStyle_ = TBrushStyle::Solid;
  int32_t penX_ = 0;
  int32_t penY_ = 0;
};
