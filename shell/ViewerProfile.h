#pragma once
// The viewer's profile: what the windows do where a livable choice may replace the specified
// one. The default profile is the specified program, unchanged; desktop mode (--desktop, the
// desktop entry's way to open a model) is the one profile that turns such choices on.
//
// A feature that desktop mode turns on is one field here, off by default, and one line in
// DesktopProfile(); the code of the feature reads ViewerProfile. Nothing else decides what
// desktop mode means.

#include "view/ModelView.h"

// Each field off is the specified behaviour.
struct TViewerProfile {
  // The viewer opens at once with the settings window's default settings; the settings
  // window is never shown.
  bool SkipSettingsWindow = false;
  // Every load of the windows reads with full OBJ reading (FullObjReading).
  bool FullObjReading = false;
  // Navigation as desktop viewers have it: a left press records its point, so a drag turns
  // the model by the pointer's motion only; a release after the pointer went farther than
  // the platform's start-drag distance ends the drag without zooming (view/DragTracker.h).
  bool DesktopNavigation = false;
  // W and H, the size fitting, centring and turning read, are the viewer window's client
  // size instead of its outer size, so the fit is that of the area that shows, whatever
  // frame the window manager draws.
  bool ClientSizeView = false;
  // The open dialog shown before the first model offers every model format, as Ctrl+O's
  // does, instead of OBJ files only.
  bool EveryModelInFirstDialog = false;
  // The view the windows start in, unless --view names one (ModelView.h): a desktop viewer
  // shows the model's shape, not its back through its front.
  TModelView StartView = TModelView::SeeThrough;
  // The viewer follows the model's file as --watch has it (TForm2::SetWatching).
  bool FollowModelFile = false;
};

// What --desktop turns on.
TViewerProfile DesktopProfile();

// The profile in use: the specified program's until the command line picks another.
extern TViewerProfile ViewerProfile;

// Makes profile the one in use, with what it turns on at once (FullObjReading, and its first
// view through ShowView).
void UseViewerProfile(const TViewerProfile& profile);

// Back to program start: the default profile.
void ResetViewerProfile();
