#pragma once
// The viewer's load of its one model: the reader (import/) fills the store, then the view
// (view/) fits and draws it. Here because only the shell knows both, and FileName and the
// settings.

#include "view/ModelView.h"

// Reads the file named by FileName into the store with the reader of its format (ReadModelFile,
// import/ModelFormats.h: OBJ, STL or PLY by the extension; with all it raises), turns the model
// by LoadTurn when there is one (TurnModel), then FitToWindow with ScaleFactor and Redraw. A
// failed read neither fits nor draws: the store
// keeps what it held when the read stopped.
void LoadObjFile();

// LoadObjFile for the model's figures alone: the same reading, fitting and faults, with
// CheckRedraw in place of Redraw, so no picture is drawn (a picture of a million edges takes
// longer to draw than the figures are worth waiting for).
void LoadObjFileWithoutPicture();

// The view the next redraws draw (ModelView); a view drawn from faces makes every load from
// now on keep them (KeepFaces).
void ShowView(TModelView view);

// Shows view on the loaded model (the viewer's V): ShowView, then, when the view needs faces
// and the model was read without them, the file named by FileName read again keeping them,
// with the turn, zoom and pan as they were (no fit), and Redraw. A failed read raises what
// the read raises; the view is then the new one on whatever the store holds.
void SwitchView(TModelView view);
