#pragma once
// What the drawing code needs of the viewer window, without any window: its outer size
// (frame and title bar included) and its paint box. The shell's viewer window implements
// it over Qt; HeadlessSurface implements it with no window at all (tests, the command-line
// render, benchmarks).

#include "platform/RasterCanvas.h"

class TViewerSurface {
 public:
  virtual ~TViewerSurface() = default;
  // The viewer window's outer Width and Height in pixels.
  virtual int OuterWidth() const = 0;
  virtual int OuterHeight() const = 0;
  // The paint box's canvas, in the paint box's own pixel coordinates.
  virtual TRasterCanvas& PaintBoxCanvas() = 0;
  // The paint box's repaint: the whole paint box is white when this returns.
  virtual void RepaintPaintBox() = 0;
  // Called after a drawing pass so a window can present the new picture.
  virtual void PaintBoxDrawn() {}
};

// The viewer surface the drawing code uses; null until a viewer exists (then Redraw draws
// nothing).
extern TViewerSurface* ViewerSurface;

// A viewer with no window: the paint box of a window with no frame, (W - 14) x (H - 29).
class THeadlessSurface : public TViewerSurface {
 public:
  THeadlessSurface(int outerWidth, int outerHeight) { SetOuterSize(outerWidth, outerHeight); }
  void SetOuterSize(int outerWidth, int outerHeight);
  int OuterWidth() const override { return outerWidth_; }
  int OuterHeight() const override { return outerHeight_; }
  TRasterCanvas& PaintBoxCanvas() override { return canvas_; }
  void RepaintPaintBox() override {
    canvas_.FillWhite();
    ++repaintCount_;
  }
  int RepaintCount() const { return repaintCount_; }

 private:
  int outerWidth_ = 0;
  int outerHeight_ = 0;
  int repaintCount_ = 0;
  TRasterCanvas canvas_;
};

// The paint box of a viewer window of client size W x H is (W - 14) x (H - 29): the
// vertical bar and a strip right of it, the horizontal bar and the button row below it.
inline constexpr int kPaintBoxRightMargin = 14;
inline constexpr int kPaintBoxBottomMargin = 29;

inline int PaintBoxWidthForClient(int clientWidth) {
  return clientWidth - kPaintBoxRightMargin;
}
inline int PaintBoxHeightForClient(int clientHeight) {
  return clientHeight - kPaintBoxBottomMargin;
}
