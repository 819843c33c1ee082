/*
 * Puts the program back to its starting values by calling one module's reset after another. A new
 * module-level variable must be reached from one of these resets, or its value carries over into
 * the next test.
 */
#include "shell/ProgramState.h"

#include "geometry/AffineMatrix.h"
#include "geometry/EdgeSort.h"
#include "geometry/ModelStore.h"
#include "import/ObjReader.h"
#include "platform/FileBytes.h"
#include "platform/FormatSettings.h"
#include "platform/PageMemory.h"
#include "platform/PathCounters.h"
#include "platform/ThreadPool.h"
#include "shell/FileName.h"
#include "shell/Settings.h"
#include "view/Navigation.h"
#include "view/View.h"

void ResetProgramState() {
  ResetFormatSettings();
  ResetThreadCount();
  ResetPageMemory();
  ResetFileReading();
  ResetPathCounts();
  ResetSettings();
  ResetFileName();
  ResetAffineState();
  ResetModelStore();
  ResetEdgeSortState();
  ResetReaderState();
  ResetViewState();
  ResetNavigationState();
}
