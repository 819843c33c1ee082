/*
 * Loads the model named by FileName, then fits and draws it through shared view state. Each step
 * works on what the one before left, so the order read, turn, fit, draw matters.
 */
#include "shell/LoadModel.h"

#include "geometry/AffineMatrix.h"
#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "import/ModelFormats.h"
#include "shell/FileName.h"
#include "shell/Settings.h"
#include "view/Navigation.h"
#include "view/View.h"

void LoadObjFile() {
  ReadModelFile(FileName);
  if (LoadTurn) TurnModel(*LoadTurn);
  FitToWindow(ScaleFactor);
  Redraw();
}

void LoadObjFileWithoutPicture() {
  ReadModelFile(FileName);
  FitToWindow(ScaleFactor);
  CheckRedraw();
}

void ShowView(TModelView view) {
  ModelView = view;
  // Set but not cleared here, so after a return to a view without faces later loads still keep
  // them.
  if (ViewNeedsFaces(view)) KeepFaces = true;
}

void SwitchView(TModelView view) {
  // Comes first because it sets KeepFaces, which the read below needs.
  ShowView(view);
  if (ViewNeedsFaces(view) && !FacesKept && !FileName.empty() && VertexCount > 0) {
    // The same file read again for its faces; the view stays where the user left it.
    const TAffineMatrix orientation = ModelMatrix;
    const float zoom = ZoomScale;
    const float fit = FitScale;
    const float ratio = ZoomRatio;
    ReadModelFile(FileName);
    ModelMatrix = orientation;
    ZoomScale = zoom;
    FitScale = fit;
    ZoomRatio = ratio;
  }
  Redraw();
}
