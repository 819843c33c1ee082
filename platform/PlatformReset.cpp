/*
 * Calls each owner's reset in turn and clears the progress hook and stop flag directly.
 */
#include "platform/PlatformReset.h"

#include "platform/FileBytes.h"
#include "platform/FormatSettings.h"
#include "platform/PageMemory.h"
#include "platform/PathCounters.h"
#include "platform/Progress.h"
#include "platform/ThreadPool.h"

void ResetPlatformLayer() {
  ResetFormatSettings();
  ResetThreadCount();
  ResetPageMemory();
  ResetFileReading();
  ProgressHook = nullptr;
  ProgressStopRequested = false;
  // Run with no job counting: CountPath loads, then stores, so it could put an old count back over
  // the zero.
  ResetPathCounts();
}
