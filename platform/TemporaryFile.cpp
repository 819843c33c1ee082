#include "platform/TemporaryFile.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kTerminationSignals / sizeof kTerminationSignals[0];

// What the handler reads: plain static memory, written only while the signals are blocked.
char ArmedPath[PATH_MAX];
volatile sig_atomic_t Armed = 0;
struct sigaction PreviousActions[kSignalCount];
bool Installed[kSignalCount] = {};

int SlotOf(int signal) {
  for (int slot = 0; slot < kSignalCount; ++slot) {
    if (kTerminationSignals[slot] == signal) return slot;
  }
  return 0;
}

// Async-signal-safe: unlink, sigaction and raise only. The signal stays blocked until the
// handler returns, so the raised one ends the process then, under its previous action.
extern "C" void RemoveTemporaryFileAndEnd(int signal) {
  if (Armed) {
    ::unlink(ArmedPath);
    Armed = 0;
  }
  ::sigaction(signal, &PreviousActions[SlotOf(signal)], nullptr);
  ::raise(signal);
}

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kTerminationSignals) sigaddset(&set, signal);
  return set;
}

// Creating or renaming the file and recording it happen as one step for the handler.
class TTerminationBlocked {
 public:
  TTerminationBlocked() {
    const sigset_t set = TerminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~TTerminationBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  TTerminationBlocked(const TTerminationBlocked&) = delete;
  TTerminationBlocked& operator=(const TTerminationBlocked&) = delete;

 private:
  sigset_t previous_;
};

// False when another temporary file is recorded already or the path does not fit (then no
// file could have been made under it).
bool Arm(const std::string& path) {
  if (Armed || path.size() >= sizeof ArmedPath) return false;
  std::memcpy(ArmedPath, path.c_str(), path.size() + 1);
  Armed = 1;
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryFileAndEnd;
  action.sa_mask = TerminationSignals();
  for (int slot = 0; slot < kSignalCount; ++slot) {
    struct sigaction previous {};
    ::sigaction(kTerminationSignals[slot], nullptr, &previous);
    // An ignored signal (nohup, a background job's SIGINT) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    PreviousActions[slot] = previous;
    Installed[slot] = ::sigaction(kTerminationSignals[slot], &action, nullptr) == 0;
  }
  return true;
}

void Disarm() {
  Armed = 0;
  for (int slot = 0; slot < kSignalCount; ++slot) {
    if (Installed[slot]) ::sigaction(kTerminationSignals[slot], &PreviousActions[slot], nullptr);
    Installed[slot] = false;
  }
}

}  // namespace

TTemporaryFile::TTemporaryFile(const std::string& target) : path_(target + ".XXXXXX") {
  TTerminationBlocked blocked;
  fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
  created_ = fd_ >= 0;
  armed_ = created_ && Arm(path_);
}

TTemporaryFile::~TTemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!created_ || renamed_) return;
  TTerminationBlocked blocked;
  ::unlink(path_.c_str());
  if (armed_) Disarm();
}

bool TTemporaryFile::Close() {
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

bool TTemporaryFile::RenameTo(const std::string& target) {
  TTerminationBlocked blocked;
  if (::rename(path_.c_str(), target.c_str()) != 0) return false;
  renamed_ = true;
  if (armed_) Disarm();
  return true;
}
