#pragma once
// The viewer window (Form2): the paint box the wireframe is drawn on, two scroll bars that
// pan, the "Save" button and the two file dialogs. Its own events: show (ask for the model
// and load it), resize (redraw), close (release the model, end the program) and "Save"
// (write the picture). Pointer input on the paint box is forwarded to the drag tracker,
// which turns it into the navigation handlers' events (view/DragTracker.h).
//
// The window is the ViewerSurface of the drawing code while it exists: W and H are its
// outer size, frame and title bar included.

#include <QEvent>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ViewerSurface.h"
#include "view/DragTracker.h"

class QFileDialog;
class QMouseEvent;
class QPushButton;
class QScrollBar;
class TPaintBox;

class TForm2 : public QWidget, public TViewerSurface {
 public:
  // The outer size as designed, until "OK" records the one typed into the settings.
  static constexpr int kDesignOuterWidth = 836;
  static constexpr int kDesignOuterHeight = 512;
  // The scroll bars' maximum as created.
  static constexpr int kInitialScrollMaximum = 100;

  // Created hidden; becomes Form2 and the ViewerSurface.
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  // The components, in declaration order.
  QFileDialog* SavePictureDialog1;
  QPushButton* Button1;
  QFileDialog* OpenDialog1;
  TPaintBox* PaintBox1;
  QScrollBar* ScrollBar1;
  QScrollBar* ScrollBar2;

  // The window's Width and Height: the outer size. Set before the first showing it is
  // recorded and applied when the native window exists, and again once the platform tells
  // the frame's size (client = outer - frame; without a frame, client = outer). The client
  // area is kept within 1 .. kMaxClientSide pixels on each side.
  void SetOuterWidth(int width);
  void SetOuterHeight(int height);

  // A model named on the command line: the show event loads it instead of asking.
  void SetStartModel(const std::string& path) { startModel_ = path; }

  const TDragTracker& DragTracker() const { return tracker_; }

  // TViewerSurface.
  int OuterWidth() const override;
  int OuterHeight() const override;
  TRasterCanvas& PaintBoxCanvas() override;
  void RepaintPaintBox() override;
  void PaintBoxDrawn() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // "Save": the picture of the paint box to a BMP file chosen in the save dialog.
  void Button1Click();
  // Open dialog (or the start model), then LoadObjFile. A cancelled dialog loads nothing.
  void FormShow();
  // Clear the paint box, then Redraw.
  void FormResize();
  // Release the model tables and end the program.
  void FormClose();

  void LayoutControls();
  void ApplyOuterSize();
  void FirstDisplay();
  void ForwardPointer(QEvent::Type type, const QMouseEvent& event);
  void SyncPointerGrab();
  void ReleasePointerGrab();

  QSize recordedOuter_{kDesignOuterWidth, kDesignOuterHeight};
  std::optional<std::string> startModel_;
  bool shownOnce_ = false;
  bool displayed_ = false;  // the first display happened: size changes now run FormResize
  bool framed_ = false;     // the platform has told the frame's size
  bool closed_ = false;     // FormClose ran: no handler of this window runs any more
  bool grabbing_ = false;
  bool faultShown_ = false;  // a navigation fault was shown during this pointer event
  TNavigationEvents navigation_;
  TDragTracker tracker_;
};

// Sets a scroll bar's maximum as the settings do: a maximum below the minimum (0) raises
// "Scrollbar property out of range" and changes nothing; a position above the new maximum
// is lowered to it, which runs the bar's change handler.
void SetScrollBarMaximum(QScrollBar& bar, int32_t maximum);

// The viewer window; null when none exists.
extern TForm2* Form2;
