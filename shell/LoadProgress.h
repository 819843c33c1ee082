#pragma once
// A progress dialog for long model loads. While an instance lives it is the ProgressHook (the
// hook it found is passed every report too, and is put back when it ends); the dialog
// appears only once the load has run for longer than the delay, has no cancel button, takes
// no input, and only its painting is processed while the load runs. The window system's own
// events (a resize, a close) are delivered meanwhile: the viewer defers them (Unit2.h).

#include <QElapsedTimer>
#include <cstdint>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

// The delay of the viewer's load progress (a test sets 0, so that a load delivers the window
// system's events at every step, and puts it back).
extern int ViewerProgressDelayMs;

class TLoadProgress {
 public:
  // The usual delay: loads shorter than about a second show nothing.
  static constexpr int kDefaultDelayMs = 1000;

  explicit TLoadProgress(QWidget* parent, int delayMs = kDefaultDelayMs);
  ~TLoadProgress();
  TLoadProgress(const TLoadProgress&) = delete;
  TLoadProgress& operator=(const TLoadProgress&) = delete;

  // The dialog, once shown (tests).
  QProgressDialog* Dialog() const { return dialog_.get(); }

 private:
  void Report(int64_t done, int64_t total) noexcept;

  QWidget* parent_;
  int delayMs_;
  std::function<void(int64_t, int64_t)> previous_;
  QElapsedTimer clock_;
  std::unique_ptr<QProgressDialog> dialog_;
};
