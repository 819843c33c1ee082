/*
 * Resets the geometry layer first, then view state, then navigation.
 */
#include "view/ViewReset.h"

#include "geometry/GeometryReset.h"
#include "view/Navigation.h"
#include "view/View.h"

void ResetViewLayer() {
  ResetGeometryLayer();
  ResetViewState();
  ResetNavigationState();
}
