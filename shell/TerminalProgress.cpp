#include "shell/TerminalProgress.h"

#include <unistd.h>

#include <functional>
#include <utility>

#include "platform/Progress.h"

namespace {

// A file name may hold control characters; written raw they would drive the terminal.
std::string PrintableLabel(std::string label) {
  for (char& c : label) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7F) c = '?';
  }
  return label;
}

}  // namespace

TTerminalProgress::TTerminalProgress(std::FILE* stream, bool isTerminal, std::string label,
                                     std::chrono::steady_clock::duration delay)
    : stream_(stream),
      installed_(isTerminal),
      label_(PrintableLabel(std::move(label))),
      showFrom_(std::chrono::steady_clock::now() + delay) {
  if (!installed_) return;
  previous_ = std::move(ProgressHook);
  ProgressHook = [this](int64_t done, int64_t total) { Report(done, total); };
}

TTerminalProgress::~TTerminalProgress() {
  if (!installed_) return;
  ProgressHook = std::move(previous_);
  if (shown_) {
    // Carriage return and erase-to-end-of-line: the prompt or the error text that follows
    // starts on a clean line.
    std::fputs("\r\x1b[K", stream_);
    std::fflush(stream_);
  }
}

void TTerminalProgress::Report(int64_t done, int64_t total) {
  if (total <= 0 || std::chrono::steady_clock::now() < showFrom_) return;
  if (done < 0) done = 0;
  if (done > total) done = total;
  const int percent = static_cast<int>(done * 100 / total);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  shown_ = true;
  std::fprintf(stream_, "\r%s: %3d%%", label_.c_str(), percent);
  std::fflush(stream_);
}

bool TTerminalProgress::StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}
