/*
 * Loads in a fixed order: read, fit, then draw or check; an exception skips the remaining steps.
 */
#include "shell/LoadModel.h"

#include "import/ObjReader.h"
#include "shell/FileName.h"
#include "shell/Settings.h"
#include "view/View.h"

void LoadObjFile() {
  ReadObjFile(FileName);
  FitToWindow(ScaleFactor);
  Redraw();
}

void LoadObjFileWithoutPicture() {
  ReadObjFile(FileName);
  FitToWindow(ScaleFactor);
  CheckRedraw();
}
