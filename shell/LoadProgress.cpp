/*
 * Shows a progress dialog for a load that outlasts a delay. While a TLoadProgress lives, its hook
 * sits in ProgressHook and passes each report to the hook before it, then to Report. The
 * destructor puts the earlier hook back, so nested objects must end in reverse order.
 */
#include "shell/LoadProgress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <utility>

#include "platform/Progress.h"
#include "shell/OuterSize.h"

int ViewerProgressDelayMs = TLoadProgress::kDefaultDelayMs;

namespace {

constexpr int kSteps = 1000;

}  // namespace

TLoadProgress::TLoadProgress(QWidget* parent, int delayMs)
    : parent_(parent), delayMs_(delayMs), previous_(std::move(ProgressHook)) {
  clock_.start();
  ProgressHook = [this](int64_t done, int64_t total) {
    if (previous_) previous_(done, total);
    Report(done, total);
  };
}

TLoadProgress::~TLoadProgress() {
  ProgressHook = std::move(previous_);
}

void TLoadProgress::Report(int64_t done, int64_t total) noexcept {
  try {
    if (!dialog_) {
      // No timer runs: the dialog can appear only when a report arrives after the delay.
      if (clock_.elapsed() < delayMs_) return;
      dialog_ = std::make_unique<QProgressDialog>(parent_);
      dialog_->setWindowTitle(QStringLiteral("Loading"));
      dialog_->setLabelText(QStringLiteral("Reading the model..."));
      dialog_->setCancelButton(nullptr);
      dialog_->setRange(0, kSteps);
      dialog_->setMinimumDuration(0);
      // Otherwise the dialog would reset and hide itself on reaching 1000, even with the load
      // still running.
      dialog_->setAutoClose(false);
      dialog_->setAutoReset(false);
      dialog_->setWindowModality(Qt::ApplicationModal);
      PlaceDialog(*dialog_, parent_);
      dialog_->show();
    }
    // Scaled to 1000 steps: 3 of 8 gives 375. A total of 0 shows 0 instead of dividing by it.
    const int64_t step = total > 0 ? done * kSteps / total : 0;
    dialog_->setValue(static_cast<int>(step < 0 ? 0 : step > kSteps ? kSteps : step));
    // Painting only: no input reaches the windows while the load runs.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers);
  } catch (...) {
    // A hook must not raise; a progress display that fails only stops showing.
  }
}
