/*
 * Resets the import and view layers first, then the shell's settings, file name and viewer
 * profile.
 */
#include "shell/ProgramState.h"

#include "import/ImportReset.h"
#include "shell/FileName.h"
#include "shell/Settings.h"
#include "shell/ViewerProfile.h"
#include "view/ViewReset.h"

void ResetProgramState() {
  ResetImportLayer();
  ResetViewLayer();
  ResetSettings();
  ResetFileName();
  ResetViewerProfile();
}
