#pragma once
// Progress of a long operation (a model load), for a progress line or dialog. The reader
// reports now and then (about every megabyte of text per pass); nothing is reported when no
// hook is installed. A hook must not raise. Hooks nest: one installed for a while keeps the
// hook it found and puts it back when it ends.

#include <cstdint>
#include <functional>

// done and total in the same unit (bytes over all passes); done <= total.
extern std::function<void(int64_t done, int64_t total)> ProgressHook;

// Raised by ReportProgress, after the hook, while ProgressStopRequested is set: the
// operation then ends at that step, as a failure that is no fault (a window closed during a
// load). Set and cleared by whoever asks; false at program start.
struct TProgressStopped {};
extern bool ProgressStopRequested;

inline void ReportProgress(int64_t done, int64_t total) {
  if (ProgressHook) ProgressHook(done, total);
  if (ProgressStopRequested) [[unlikely]]
    throw TProgressStopped();
}
