#pragma once
// A progress line for long loads on the command line: "\r<label>: NN%" on a terminal, once
// the load has run for a while, rewritten only when the percentage changes, and erased when
// the load ends. Nothing at all when the stream is not a terminal, so pipes and log files
// stay clean.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class TTerminalProgress {
 public:
  // Installs ProgressHook for the lifetime of this object when isTerminal; the previous hook
  // comes back on destruction. Loads shorter than delay show nothing.
  TTerminalProgress(std::FILE* stream, bool isTerminal, std::string label,
                    std::chrono::steady_clock::duration delay = std::chrono::seconds(1));
  ~TTerminalProgress();
  TTerminalProgress(const TTerminalProgress&) = delete;
  TTerminalProgress& operator=(const TTerminalProgress&) = delete;

  // What the hook does with one report (done <= total, same unit); public for tests.
  void Report(int64_t done, int64_t total);

  // True when standard error is a terminal.
  static bool StandardErrorIsTerminal();

 private:
  std::FILE* stream_;
  bool installed_;
  std::string label_;
  std::function<void(int64_t, int64_t)> previous_;  // the hook before ours, put back after
  std::chrono::steady_clock::time_point showFrom_;
  int lastPercent_ = -1;
  bool shown_ = false;
};
