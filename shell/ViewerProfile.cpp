/*
 * Keeps the profile in use in one global, and pushes the two settings held elsewhere, OBJ reading
 * and the view, out when a profile is chosen.
 */
#include "shell/ViewerProfile.h"

#include "import/ObjReader.h"
#include "shell/LoadModel.h"

TViewerProfile ViewerProfile;

TViewerProfile DesktopProfile() {
  TViewerProfile profile;
  profile.SkipSettingsWindow = true;
  profile.FullObjReading = true;
  profile.DesktopNavigation = true;
  profile.ClientSizeView = true;
  profile.EveryModelInFirstDialog = true;
  profile.StartView = TModelView::HiddenLines;
  profile.FollowModelFile = true;
  return profile;
}

void UseViewerProfile(const TViewerProfile& profile) {
  ViewerProfile = profile;
  // Only ever switches the global on: a profile with the field off leaves an earlier true
  // standing.
  if (profile.FullObjReading) FullObjReading = true;
  ShowView(profile.StartView);
}

void ResetViewerProfile() {
  // Replaces the profile alone; FullObjReading and the shown view stay as they are.
  ViewerProfile = TViewerProfile();
}
