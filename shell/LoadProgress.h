#pragma once
// A progress dialog for long model loads. While an instance lives it is the ProgressHook;
// the dialog appears only once the load has run for longer than the delay, has no cancel
// button, takes no input, and only its painting is processed while the load runs.

#include <QElapsedTimer>
#include <memory>

class QProgressDialog;
class QWidget;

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
  QElapsedTimer clock_;
  std::unique_ptr<QProgressDialog> dialog_;
};
