#pragma once
// The settings window (Form1, the main window): five typed values and "OK" / "Close".
// "OK" stores ScaleFactor, DilationRate and MaxScroll (shell/Settings.h), records the
// viewer window's outer size, sets both scroll-bar maxima, hides this window for good and
// shows the viewer window.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class TOuterSize;

class TForm1 : public QWidget {
 public:
  // The main window's outer size, frame and title bar included.
  static constexpr int kOuterWidth = 293;
  static constexpr int kOuterHeight = 342;

  // Becomes Form1.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The components, in declaration order.
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QPushButton* Button1;
  QPushButton* Button2;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QLineEdit* Edit3;
  QLineEdit* Edit4;
  QLineEdit* Edit5;

  // Desktop mode: "OK" with the default texts, without this window ever showing.
  void OpenViewerWithDefaults();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // "Close": asks the application to end; the viewer's close handler does not run.
  void Button2Click();
  // "OK": the ten steps; a failing step ends the handler there, earlier stores stay.
  void Button1Click();

  TOuterSize* outerSize_;
  bool shownOnce_ = false;
};

// The settings window; null when none exists.
extern TForm1* Form1;
