/*
 * Resets by delegation alone, the geometry layer before the reader's state.
 */
#include "import/ImportReset.h"

#include "geometry/GeometryReset.h"
#include "import/ObjReader.h"

void ResetImportLayer() {
  ResetGeometryLayer();
  ResetReaderState();
}
