#include "view/Navigation.h"

#include "geometry/AffineMatrix.h"
#include "geometry/ModelStore.h"
#include "platform/FloatingPoint.h"
#include "platform/ViewerSurface.h"
#include "view/View.h"

int32_t LastX = 0;
int32_t LastY = 0;
int32_t LastScrollX = 0;
int32_t LastScrollY = 0;

namespace {

int OuterWidth() {
  return ViewerSurface != nullptr ? ViewerSurface->OuterWidth() : 0;
}
int OuterHeight() {
  return ViewerSurface != nullptr ? ViewerSurface->OuterHeight() : 0;
}

// The pointer position counted in steps of 1 / ZoomRatio pixels.
int32_t Scaled(int32_t coordinate) {
  return FloorToInt32(static_cast<Extended>(coordinate) * ZoomRatio);
}

// Step 1 of every release and drop: the ratio as of now.
void UpdateZoomRatio() {
  ZoomRatio = RoundToSingle(CheckedDivide(ZoomScale, FitScale));
}

// The start of every release and drop: the ratio as of now, then the pointer position.
void RecordRelease(int32_t x, int32_t y) {
  UpdateZoomRatio();
  LastX = Scaled(x);
  LastY = Scaled(y);
}

// Step 3 of a right or middle release.
void ZoomOut(float dilationRate) {
  if (1 - static_cast<Extended>(dilationRate) > 0) {
    ZoomScale = RoundToSingle(ZoomScale - static_cast<Extended>(ZoomScale) * dilationRate);
  } else {
    ZoomScale = 0.1f;  // a rate of 1 or more would reach zero or turn the picture over
  }
}

// Step 3 of a drop.
void ZoomIn(float dilationRate) {
  ZoomScale = RoundToSingle(static_cast<Extended>(ZoomScale) * dilationRate + ZoomScale);
}

}  // namespace

void PaintBox1MouseUp(TMouseButton button, int32_t x, int32_t y, float dilationRate) {
  RecordRelease(x, y);
  if (button == TMouseButton::Right || button == TMouseButton::Middle) ZoomOut(dilationRate);
  Redraw();
}

void PaintBox1DragDrop(int32_t x, int32_t y, float dilationRate) {
  RecordRelease(x, y);
  ZoomIn(dilationRate);
  Redraw();
}

void PaintBox1DragOver(int32_t x, int32_t y) {
  const int32_t scaledX = Scaled(x);
  const int32_t scaledY = Scaled(y);
  SetIdentity(DragMatrix);  // before the angles, which may fault
  // Vertical motion is measured against the width and horizontal motion against the height.
  const float angleX =
      RoundToSingle(CheckedDivide(360, OuterWidth() * static_cast<Extended>(ZoomRatio)) *
                    (static_cast<Extended>(LastY) - scaledY));
  const float angleY =
      RoundToSingle(CheckedDivide(360, OuterHeight() * static_cast<Extended>(ZoomRatio)) *
                    (static_cast<Extended>(scaledX) - LastX));
  TurnModel({angleX, angleY});
  Redraw();
  LastX = scaledX;
  LastY = scaledY;
}

void RecordPressPoint(int32_t x, int32_t y) {
  LastX = Scaled(x);
  LastY = Scaled(y);
}

void TurnModel(TViewTurn turn) {
  SetIdentity(DragMatrix);
  RotateAboutX(DragMatrix, turn.AboutX);
  RotateAboutY(DragMatrix, turn.AboutY);
  ComposeMatrix(ModelMatrix, DragMatrix);
}

void ScrollBar1Change(int32_t position) {
  const int64_t step = static_cast<int64_t>(position) - LastScrollX;
  LastScrollX = position;
  TranslateMatrix(ModelMatrix, static_cast<float>(-step), 0, 0);
  Redraw();
}

void ScrollBar2Change(int32_t position) {
  const int64_t step = static_cast<int64_t>(position) - LastScrollY;
  LastScrollY = position;
  TranslateMatrix(ModelMatrix, 0, static_cast<float>(step), 0);
  Redraw();
}

void ZoomOutStep(float dilationRate) {
  UpdateZoomRatio();
  ZoomOut(dilationRate);
  Redraw();
}

void ZoomInStep(float dilationRate) {
  UpdateZoomRatio();
  ZoomIn(dilationRate);
  Redraw();
}

void SetInitialOrientation() {
  SetIdentity(ModelMatrix);
  TurnToFirstOrientation(ModelMatrix);
}

void RestoreFittedView(float scaleFactor, const TViewTurn* turn) {
  ResetNavigationState();
  SetInitialOrientation();
  if (turn != nullptr) TurnModel(*turn);
  FitToWindow(scaleFactor);
  Redraw();
}

void ResetViewForLoad() {
  SetIdentity(ModelMatrix);
  ResetNavigationState();
  ResetViewState();
  ProjectionValid = false;
}

void ResetNavigationState() {
  LastX = 0;
  LastY = 0;
  LastScrollX = 0;
  LastScrollY = 0;
}
