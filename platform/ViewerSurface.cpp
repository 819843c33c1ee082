/*
 * Holds the shared surface pointer and sizes the headless canvas: 800 x 600 gives 786 x 571.
 */
#include "platform/ViewerSurface.h"

TViewerSurface* ViewerSurface = nullptr;

void THeadlessSurface::SetOuterSize(int outerWidth, int outerHeight) {
  outerWidth_ = outerWidth;
  outerHeight_ = outerHeight;
  canvas_.SetSize(PaintBoxWidthForClient(outerWidth), PaintBoxHeightForClient(outerHeight));
}
