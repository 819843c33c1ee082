#pragma once
// Navigation: pointer and scroll-bar input turned into changes of the view. Each handler
// ends in Redraw. W and H are the viewer window's outer size. dilationRate: the settings
// window's DilationRate, the fractional zoom step; scaleFactor: its ScaleFactor.

#include <cstdint>

// Floor(x * ZoomRatio) and Floor(y * ZoomRatio) of the pointer at the last button release,
// drop or drag-over event.
extern int32_t LastX;
extern int32_t LastY;
// Positions of ScrollBar1 and ScrollBar2 after their last change.
extern int32_t LastScrollX;
extern int32_t LastScrollY;

enum class TMouseButton { Left, Right, Middle };

// Button release over the paint box outside a drag: zoom out for right and middle.
void PaintBox1MouseUp(TMouseButton button, int32_t x, int32_t y, float dilationRate);
// Drop of the paint box on itself: zoom in.
void PaintBox1DragDrop(int32_t x, int32_t y, float dilationRate);
// Drag over the paint box: rotate by the pointer's offset since (LastX, LastY).
void PaintBox1DragOver(int32_t x, int32_t y);

// A turn about the window's x axis, then its y axis, in degrees.
struct TViewTurn {
  float AboutX = 0;
  float AboutY = 0;
};
// The turn of one drag-over event with these angles, without its redraw: DragMatrix the
// identity turned about x, then about y, composed after ModelMatrix.
void TurnModel(TViewTurn turn);
// The scroll bars' change handlers, with the bar's new position: pan.
void ScrollBar1Change(int32_t position);
void ScrollBar2Change(int32_t position);

// Beyond the pointer handlers: desktop navigation, the wheel and the keys of the viewer.
// A left press's point as the last position (LastX, LastY counted as a drag-over counts
// them, with ZoomRatio as it is), so the drag that follows turns by the pointer's motion
// only. Draws nothing.
void RecordPressPoint(int32_t x, int32_t y);
// One zoom step without a click: steps 1 and 3 of a right-button release (out) or of a drop
// (in), then Redraw. LastX and LastY stay as they are.
void ZoomOutStep(float dilationRate);
void ZoomInStep(float dilationRate);
// The orientation a load gives the model: the identity turned 20 degrees about x, then 20
// about y.
void SetInitialOrientation();
// The fitted view of a load again, without reading the file: the four positions 0, the
// initial orientation (and the load's turn, when it has one), FitToWindow (for the current
// window size), then Redraw. The scroll bars' own positions are the caller's to set to 0.
void RestoreFittedView(float scaleFactor, const TViewTurn* turn = nullptr);
// The view state of program start, before a load after the first: ModelMatrix the identity,
// the four positions 0, the three scales 0 and no valid projection (what the new load draws
// is the picture; until it draws, nothing is).
void ResetViewForLoad();

// Back to program start: all four positions 0.
void ResetNavigationState();
