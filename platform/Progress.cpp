/*
 * Defines the two unsynchronized globals that ReportProgress reads at each step.
 */
#include "platform/Progress.h"

std::function<void(int64_t, int64_t)> ProgressHook;
bool ProgressStopRequested = false;
