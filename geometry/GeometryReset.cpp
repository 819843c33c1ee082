/*
 * Runs each owner's reset in turn, the platform layer's before those of the geometry state.
 */
#include "geometry/GeometryReset.h"

#include "geometry/AffineMatrix.h"
#include "geometry/EdgeSort.h"
#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "platform/PlatformReset.h"

void ResetGeometryLayer() {
  ResetPlatformLayer();
  ResetAffineState();
  ResetModelStore();
  ResetFaceTable();
  ResetEdgeSortState();
}
