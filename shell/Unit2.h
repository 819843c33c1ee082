#pragma once
// The viewer window (Form2): the paint box the wireframe is drawn on, two scroll bars that
// pan, the "Save" button and the three file dialogs (open, save, export). Its own events:
// show (ask for the model and load it), resize (redraw), close (release the model, end the
// program) and "Save" (write the picture). Pointer input on the paint box is forwarded to the
// drag tracker, which turns it into the navigation handlers' events (view/DragTracker.h).
//
// The window is the ViewerSurface of the drawing code while it exists: W and H are its
// outer size, frame and title bar included.

#include <QEvent>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ViewerSurface.h"
#include "shell/Settings.h"
#include "view/DragTracker.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFileDialog;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QPushButton;
class QScrollBar;
class TModelWatch;
class TOuterSize;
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
  // Beyond the designed components: the export dialog (Ctrl+E).
  QFileDialog* ExportDialog1;

  // The window's Width and Height: the outer size. Set before the first showing it is
  // recorded and applied to the client area at once, and made good with the window
  // manager's frame at the first display (shell/OuterSize.h). The client area is kept
  // within 1 .. kMaxClientSide pixels on each side.
  void SetOuterWidth(int width);
  void SetOuterHeight(int height);

  // A model named on the command line: the show event loads it instead of asking.
  void SetStartModel(const std::string& path) { startModel_ = path; }

  const TDragTracker& DragTracker() const { return tracker_; }

  // Follow the model's file (--watch, desktop mode): once it has changed and been quiet for
  // a while, the model is read again and drawn in the view as it is (ModelFileChanged).
  // At creation as the profile has it (ViewerProfile.FollowModelFile); set before the first
  // showing.
  void SetWatching(bool watching);
  // The watch of the model's file; null when not watching.
  const TModelWatch* ModelWatch() const { return watch_; }
  // Why the last read of a followed file failed, as the caption says it; empty after a
  // read that succeeded.
  const std::string& ReadFailure() const { return readFailure_; }

  // The path of the model loaded last (or whose load failed last), kept apart from
  // FileName, which "Save" overwrites with the picture's path; empty before any load. The
  // caption, F5 and the open dialog's folder use it.
  const std::string& ModelPath() const { return modelPath_; }

  // TViewerSurface.
  int OuterWidth() const override;
  int OuterHeight() const override;
  TRasterCanvas& PaintBoxCanvas() override;
  void RepaintPaintBox() override;
  void PaintBoxDrawn() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // "Save": the picture of the paint box to a BMP file chosen in the save dialog.
  void Button1Click();
  // Open dialog (or the start model), then LoadObjFile. A cancelled dialog loads nothing.
  void FormShow();
  // Clear the paint box, then Redraw.
  void FormResize();
  // Release the model tables and end the program.
  void FormClose();

  // Beyond the specified handlers (Unit2Commands.cpp): the keys, the wheel and drops.
  // The load of the show event and of every later one: FileName and the model path, then
  // LoadObjFile. A later load first returns the view to program start (ResetViewForLoad,
  // both bars at 0 without their handlers, the paint box white).
  void LoadModel(const std::string& path, bool laterLoad);
  // Ctrl+O: the open dialog in the model's folder; a confirmed path is loaded.
  void OpenModel();
  // F5: the model loaded again.
  void ReloadModel();
  // Home: the bars at 0 without their handlers, then RestoreFittedView (with LoadTurn).
  void RestoreView();
  // The followed file changed: read it again keeping the view (the model matrix and the
  // three scales; the pointer and scroll positions are not the reader's). A read that
  // fails puts the last good model back and says so in the caption, with no box. With no
  // good model shown the read is a load of its own (fitted), failing the same quiet way.
  // Put off while a load, a drag or a modal box runs.
  void ModelFileChanged();
  void ReloadKeepingView();
  // Page Down, Page Up: the next or the previous model file of the model's folder, loaded
  // as Ctrl+O loads; nothing at either end.
  void StepThroughFolder(int step);
  // F11: full screen and back to the state before it.
  void ToggleFullScreen();
  // Ctrl+I: the facts of the model shown in a box.
  void ShowModelInfo();
  // Ctrl+E: the picture as it is now, then the export dialog, then the file of the type
  // its name gives.
  void ExportPicture();
  // F1: the bindings in a box.
  void ShowBindings();
  // A key of the viewer (ViewerCommandOfKey); false when the key is not one or does not
  // act now (a scroll bar has the focus, a drag runs).
  bool ViewerKey(const QKeyEvent& event);
  // The wheel over the paint box: one zoom step per 120 units of accumulated angle.
  void WheelOverPicture(const QWheelEvent& event);
  void SetModelPath(const std::string& path);
  // A size notification of the displayed window: FormResize, or once a load has ended when
  // one runs (its store is half built until then).
  void SizeNotified();
  // After every later load's end: a close asked for during the load closes the window now, a
  // resize during it is drawn now (one FormResize at the final size); both after the
  // handler and its message box.
  void AfterLoad();
  // The caption of the model path and the read failure.
  void ShowCaption();
  // The load of LoadModel after the view reset, timed for Ctrl+I: LoadObjFile, or with
  // keepView the reading alone (ReadObjFile).
  void TimedLoad(bool keepView);
  // The view reset before a later load: ResetViewForLoad, both bars at 0 without their
  // handlers, the paint box white.
  void StartFromFreshView();

  void LayoutControls();
  void FirstDisplay();
  void ForwardPointer(QEvent::Type type, const QMouseEvent& event);
  void SyncPointerGrab();
  void ReleasePointerGrab();

  TOuterSize* outerSize_;
  std::optional<std::string> startModel_;
  bool shownOnce_ = false;
  bool displayed_ = false;  // the first display happened: size changes now run FormResize
  bool closed_ = false;     // FormClose ran: no handler of this window runs any more
  bool grabbing_ = false;
  bool faultShown_ = false;  // a navigation fault was shown during this pointer event
  std::string modelPath_;
  bool loading_ = false;          // a load runs: Ctrl+O, F5, Ctrl+E and drops are ignored
  bool resizeAfterLoad_ = false;  // the window's size changed during the load
  bool closeAfterLoad_ = false;   // the window was asked to close during the load
  int wheelAngle_ = 0;            // accumulated wheel angle not yet turned into a zoom step
  TModelWatch* watch_ = nullptr;
  std::string readFailure_;
  bool goodModel_ = false;  // the last load or reload of the model shown succeeded
  // What Ctrl+I tells beside the store's figures: the file's size when it was read and how
  // long the load took.
  int64_t loadedBytes_ = -1;
  double loadSeconds_ = 0;
  TNavigationEvents navigation_{DilationRate};
  TDragTracker tracker_;
};

// Sets a scroll bar's maximum as the settings do: a maximum below the minimum (0) raises
// "Scrollbar property out of range" and changes nothing; a position above the new maximum
// is lowered to it, which runs the bar's change handler.
void SetScrollBarMaximum(QScrollBar& bar, int32_t maximum);

// The window's citation caption.
inline constexpr const char* kViewerCitation = "OBJ Wireframe Viewer";
// The caption: the model's file name, an em dash, then the citation ("teapot.obj — OBJ
// Wireframe Viewer"); the program's name alone before any model. After a read of a
// followed file that failed, the name is followed by " — could not be read: " and the
// message.
QString ViewerCaption(const std::string& modelPath, const std::string& readFailure = {});

// The text of the Ctrl+I box for the model in the store: the file, its size in bytes (when
// known, -1 otherwise), the vertex and edge counts, the bounds and the load time.
std::string ModelFactsText(const std::string& modelPath, int64_t bytes, double loadSeconds);

// The viewer window; null when none exists.
extern TForm2* Form2;
