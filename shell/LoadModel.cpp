#include "shell/LoadModel.h"

#include "import/ModelFormats.h"
#include "shell/FileName.h"
#include "shell/Settings.h"
#include "view/View.h"

void LoadObjFile() {
  ReadModelFile(FileName);
  FitToWindow(ScaleFactor);
  Redraw();
}

void LoadObjFileWithoutPicture() {
  ReadModelFile(FileName);
  FitToWindow(ScaleFactor);
  CheckRedraw();
}
