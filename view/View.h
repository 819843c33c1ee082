#pragma once
// View composition and wireframe drawing. W and H are always the viewer window's outer
// size (ViewerSurface->OuterWidth() / OuterHeight()), never the paint box's.

#include <cstdint>

#include "platform/RasterCanvas.h"
#include "view/ShadePalette.h"   // ShadePalette
#include "view/WireframePass.h"  // EnsureProjection, DrawWireframe

// Screen pixels per model unit.
extern float ZoomScale;
// The scale FitToWindow chose for the loaded model.
extern float FitScale;
// ZoomScale / FitScale as of the last fit, button release or drop.
extern float ZoomRatio;

// Reads the bounds and W, H; sets ZoomScale, FitScale and ZoomRatio, the fitted scale
// multiplied by scaleFactor (the settings window's ScaleFactor).
// L = 0 raises "Floating point division by zero" (0 / 0 "Invalid floating point operation")
// leaving all three unchanged; scaleFactor 0 sets ZoomScale and FitScale to 0 and then
// raises "Invalid floating point operation" leaving ZoomRatio.
void FitToWindow(float scaleFactor);

// Reads ModelMatrix, ZoomScale, the bounds and W, H; writes ViewMatrix, ProjectionValid and
// Projected; clears the paint box at once (synchronously) and draws every edge, or the view
// ModelView names (ModelView.h; DrawShapeView for every view but the see-through one). Does
// nothing when there is no ViewerSurface.
void Redraw();

// What Redraw raises, with no picture: sets ViewMatrix as Redraw does and clears
// ProjectionValid. When a matrix entry or a vertex coordinate is not finite (every fault of
// the projection needs one), it projects as Redraw does, leaving what that leaves, its fault
// included; otherwise Projected is left alone. The paint box and its pen are never touched.
// But for running out of memory, which this cannot, a model and viewer raise here exactly
// when Redraw raises, with its message. Does nothing when there is no ViewerSurface.
void CheckRedraw();

// Back to program start: the three scales 0 (a drawing pass keeps no pen state of its own
// beyond its end).
void ResetViewState();
