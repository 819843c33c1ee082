#pragma once
// Progress of a long operation (a model load), for a progress line or dialog. The reader
// reports now and then (about every megabyte of text per pass); nothing is reported when no
// hook is installed. A hook must not raise.

#include <cstdint>
#include <functional>

// done and total in the same unit (bytes over all passes); done <= total.
extern std::function<void(int64_t done, int64_t total)> ProgressHook;

inline void ReportProgress(int64_t done, int64_t total) {
  if (ProgressHook) ProgressHook(done, total);
}
