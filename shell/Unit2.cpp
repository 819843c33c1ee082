#include "shell/Unit2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QWheelEvent>
#include <cmath>

#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "platform/Bitmap.h"
#include "platform/Messages.h"
#include "platform/PictureFile.h"
#include "platform/Progress.h"
#include "shell/ApplicationEnd.h"
#include "shell/ErrorReport.h"
#include "shell/FileDialogs.h"
#include "shell/FileName.h"
#include "shell/ModalSeam.h"
#include "shell/ModelFolder.h"
#include "shell/OuterSize.h"
#include "shell/PaintBox.h"
#include "shell/ViewerProfile.h"
#include "shell/WindowManager.h"
#include "view/Navigation.h"
#include "view/View.h"

TForm2* Form2 = nullptr;

namespace {

// Paint box and bars at a client size W x H: the paint box (W - 14) x (H - 29), a 2-pixel
// strip right of the vertical bar, and the button's lowest row below the client area.
constexpr int kBarThickness = 12;
constexpr int kRightMargin = kPaintBoxRightMargin;
constexpr int kBottomMargin = kPaintBoxBottomMargin;
constexpr int kButtonTopFromBottom = 17;
constexpr int kButtonHeight = 18;

QFont WindowFont(int pixelSize) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(pixelSize);
  return font;
}

QScrollBar* MakeScrollBar(Qt::Orientation orientation, QWidget* parent) {
  auto* bar = new QScrollBar(orientation, parent);
  bar->setRange(0, TForm2::kInitialScrollMaximum);
  bar->setSingleStep(1);
  bar->setPageStep(1);
  bar->setValue(0);
  bar->setFocusPolicy(Qt::StrongFocus);
  return bar;
}

std::optional<TMouseButton> NavigationButton(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return TMouseButton::Left;
    case Qt::RightButton:
      return TMouseButton::Right;
    case Qt::MiddleButton:
      return TMouseButton::Middle;
    default:
      return std::nullopt;
  }
}

// The scroll-bar keys: right and down step forward, left and up back, whatever the bar's
// orientation (the toolkit's own mapping swaps left and right on a horizontal bar).
bool StepScrollBar(QScrollBar& bar, int key) {
  QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
  switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Down:
      action = QAbstractSlider::SliderSingleStepAdd;
      break;
    case Qt::Key_Left:
    case Qt::Key_Up:
      action = QAbstractSlider::SliderSingleStepSub;
      break;
    case Qt::Key_PageDown:
      action = QAbstractSlider::SliderPageStepAdd;
      break;
    case Qt::Key_PageUp:
      action = QAbstractSlider::SliderPageStepSub;
      break;
    case Qt::Key_Home:
      action = QAbstractSlider::SliderToMinimum;
      break;
    case Qt::Key_End:
      action = QAbstractSlider::SliderToMaximum;
      break;
    default:
      return false;
  }
  bar.triggerAction(action);
  return true;
}

}  // namespace

void SetScrollBarMaximum(QScrollBar& bar, int32_t maximum) {
  if (maximum < bar.minimum()) RaiseError(kScrollbarPropertyOutOfRange);
  bar.setMaximum(maximum);
}

TForm2::TForm2(QWidget* parent)
    : QWidget(parent), tracker_(navigation_, [this](const std::string& message) {
        // A box cannot take input while the paint box holds the pointer.
        ReleasePointerGrab();
        ShowErrorBox(message);
        faultShown_ = true;
      }) {
  Form2 = this;
  ViewerSurface = this;
  if (ViewerProfile.FollowModelFile) SetWatching(true);
  if (ViewerProfile.DesktopNavigation) {
    tracker_.SetRules(
        {.PressTellsPoint = true, .ClickDistance = QApplication::startDragDistance()});
  }
  setWindowTitle(ViewerCaption(std::string()));
  setAcceptDrops(true);  // models dropped from a file manager
  setAttribute(Qt::WA_QuitOnClose, false);
  setFont(WindowFont(11));
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  SavePictureDialog1 = new QFileDialog(this);
  SetUpSavePictureDialog(*SavePictureDialog1);
  Button1 = new QPushButton(QStringLiteral("Save"), this);
  Button1->setFont(WindowFont(9));
  Button1->setAutoDefault(true);
  OpenDialog1 = new QFileDialog(this);
  SetUpOpenDialog(*OpenDialog1);
  PaintBox1 = new TPaintBox(this);
  ScrollBar1 = MakeScrollBar(Qt::Horizontal, this);
  ScrollBar2 = MakeScrollBar(Qt::Vertical, this);
  ExportDialog1 = new QFileDialog(this);
  SetUpExportDialog(*ExportDialog1);

  setTabOrder(Button1, ScrollBar1);
  setTabOrder(ScrollBar1, ScrollBar2);
  Button1->setFocus();

  connect(Button1, &QPushButton::clicked, this, [this] {
    if (!closed_) RunHandler([this] { Button1Click(); });
  });
  connect(ScrollBar1, &QScrollBar::valueChanged, this, [this](int position) {
    if (!closed_) RunHandler([position] { ScrollBar1Change(position); });
  });
  connect(ScrollBar2, &QScrollBar::valueChanged, this, [this](int position) {
    if (!closed_) RunHandler([position] { ScrollBar2Change(position); });
  });

  // Pointer input of the paint box, and releases that end over it after a press elsewhere
  // in the window. A release that a control ignores stays with it, so that no release is
  // seen twice.
  PaintBox1->installEventFilter(this);
  for (QWidget* control : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(ScrollBar1),
                           static_cast<QWidget*>(ScrollBar2)}) {
    control->setAttribute(Qt::WA_NoMousePropagation);
    control->installEventFilter(this);
  }
  installEventFilter(this);

  outerSize_ = new TOuterSize(*this, QSize(kDesignOuterWidth, kDesignOuterHeight));
  // A hidden window gets no resize event, but the drawing during the show event needs the
  // paint box at its final size.
  LayoutControls();
}

TForm2::~TForm2() {
  if (ViewerSurface == this) ViewerSurface = nullptr;
  if (Form2 == this) Form2 = nullptr;
}

void TForm2::SetOuterWidth(int width) {
  outerSize_->Set(QSize(width, outerSize_->Wanted().height()));
  LayoutControls();
}

void TForm2::SetOuterHeight(int height) {
  outerSize_->Set(QSize(outerSize_->Wanted().width(), height));
  LayoutControls();
}

int TForm2::OuterWidth() const {
  return ViewerProfile.ClientSizeView ? width() : outerSize_->Now().width();
}
int TForm2::OuterHeight() const {
  return ViewerProfile.ClientSizeView ? height() : outerSize_->Now().height();
}
TRasterCanvas& TForm2::PaintBoxCanvas() {
  return PaintBox1->Canvas();
}
void TForm2::RepaintPaintBox() {
  PaintBox1->Clear();
}
void TForm2::PaintBoxDrawn() {
  PaintBox1->Present();
}

void TForm2::LayoutControls() {
  const int w = width();
  const int h = height();
  PaintBox1->setGeometry(0, 0, w - kRightMargin, h - kBottomMargin);
  PaintBox1->SyncCanvasSize();
  ScrollBar1->setGeometry(0, h - kBottomMargin, w, kBarThickness);
  ScrollBar2->setGeometry(w - kRightMargin, 0, kBarThickness, h - kBottomMargin);
  Button1->setGeometry(0, h - kButtonTopFromBottom, w, kButtonHeight);
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Restoring from minimised shows the window again; only the first showing counts.
  if (event->spontaneous() || shownOnce_) return;
  shownOnce_ = true;
  // The native window exists but is not mapped: the frame is asked for now, so that the
  // loader draws for the outer size and the first display has it.
  outerSize_->BeforeFirstMap();
  AnnounceDesktopFile(*this, kDesktopFileName);
  LayoutControls();
  // Placed before the show event's dialogs and boxes, so they open over it.
  outerSize_->Place();
  RunHandler([this] { FormShow(); });
  // What the show event drew is on the canvas already; one redraw after the first display
  // stands for the window's first size notification.
  QMetaObject::invokeMethod(
      this, [this] { FirstDisplay(); }, Qt::QueuedConnection);
}

void TForm2::FirstDisplay() {
  if (displayed_ || closed_) return;
  displayed_ = true;
  RunHandler([this] { FormResize(); });
}

void TForm2::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutControls();
  if (displayed_ && !closed_) SizeNotified();
}

void TForm2::SizeNotified() {
  // During a load the store is half built: the resize is drawn once the load has ended.
  if (loading_) {
    resizeAfterLoad_ = true;
    return;
  }
  RunHandler([this] { FormResize(); });
}

void TForm2::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  // Minimising and restoring are size notifications as well.
  const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
  if (((before | windowState()) & Qt::WindowMinimized) && displayed_ && !closed_) {
    SizeNotified();
  }
}

void TForm2::closeEvent(QCloseEvent* event) {
  if (loading_) {
    // The tables are being filled: the load is asked to stop at its next progress step, and
    // the window closes after it (LoadModel).
    event->ignore();
    closeAfterLoad_ = true;
    ProgressStopRequested = true;
    return;
  }
  event->accept();
  if (!closed_) RunHandler([this] { FormClose(); });
}

void TForm2::FormShow() {
  std::optional<std::string> chosen = startModel_;
  if (!chosen && ModalSeam != nullptr) {
    SetOpenDialogFilters(*OpenDialog1, ViewerProfile.EveryModelInFirstDialog
                                           ? TOpenFilters::kEveryModel
                                           : TOpenFilters::kObjFiles);
    chosen = ModalSeam->RunOpenDialog(*OpenDialog1);
  }
  // A cancelled dialog loads nothing: the window shows empty, with no error.
  if (!chosen) return;
  // A folder stands for its first model file.
  if (IsFolder(*chosen)) {
    const std::optional<std::string> first = FirstModelInFolder(*chosen);
    if (!first) RaiseError("No model file in " + *chosen);
    chosen = first;
  }
  LoadModel(*chosen, false);
}

void TForm2::FormResize() {
  RepaintPaintBox();
  Redraw();
}

void TForm2::FormClose() {
  ReleasePointerGrab();
  closed_ = true;
  ReleaseModelTables();
  ReleaseFaceTables();
  RequestApplicationEnd();
}

void TForm2::Button1Click() {
  TBitmap picture = CreateBitmap(PaintBox1->width(), PaintBox1->height());
  // Copied before the dialog opens, so the dialog never shows in the picture.
  CopyCanvasToBitmap(PaintBox1->Canvas(), picture);
  const std::optional<std::string> chosen =
      ModalSeam != nullptr ? ModalSeam->RunSaveDialog(*SavePictureDialog1) : std::nullopt;
  if (chosen) FileName = *chosen;
  ScrollBar1->hide();
  ScrollBar2->hide();
  try {
    if (chosen) {
      SavePictureFile(
          FileName, [&picture](TByteSink& sink) { EncodeBmp(picture, sink); },
          TPictureBytes::FromMemory);
    }
  } catch (...) {
    // Released and the bars back before the message shows.
    picture = TBitmap();
    ScrollBar1->show();
    ScrollBar2->show();
    throw;
  }
  picture = TBitmap();
  ScrollBar1->show();
  ScrollBar2->show();
  // The picture stays on the screen: the paint box is not cleared after a save.
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      if (watched != PaintBox1) break;
      // The paint box takes no focus itself: a click on it gives a focused scroll bar's
      // focus back to the window's default control, so the window's keys reach it again.
      if (event->type() != QEvent::MouseMove &&
          (ScrollBar1->hasFocus() || ScrollBar2->hasFocus())) {
        Button1->setFocus(Qt::MouseFocusReason);
      }
      ForwardPointer(event->type(), static_cast<const QMouseEvent&>(*event));
      return true;
    case QEvent::MouseButtonRelease:
      // Over the canvas a release counts wherever the press happened; the control that
      // was pressed still gets its release.
      ForwardPointer(event->type(), static_cast<const QMouseEvent&>(*event));
      return watched == PaintBox1;
    case QEvent::KeyPress: {
      const int key = static_cast<const QKeyEvent&>(*event).key();
      if (tracker_.Dragging() && key == Qt::Key_Escape) {
        if (!closed_) tracker_.Escape();
        SyncPointerGrab();
        return true;
      }
      // A focused bar keeps its own keys; every other binding acts whoever has the focus.
      if (watched == ScrollBar1 || watched == ScrollBar2) {
        if (StepScrollBar(*static_cast<QScrollBar*>(watched), key)) return true;
      }
      if (watched != PaintBox1 && ViewerKey(static_cast<const QKeyEvent&>(*event))) return true;
      break;
    }
    case QEvent::Wheel:
      if (watched != PaintBox1) break;
      WheelOverPicture(static_cast<const QWheelEvent&>(*event));
      return true;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void TForm2::ForwardPointer(QEvent::Type type, const QMouseEvent& event) {
  if (closed_) return;
  const QPointF local = PaintBox1->mapFromGlobal(event.globalPosition());
  const int32_t x = static_cast<int32_t>(std::floor(local.x()));
  const int32_t y = static_cast<int32_t>(std::floor(local.y()));
  const bool overCanvas = PaintBox1->rect().contains(x, y);
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:  // a double click acts as two clicks
      if (const auto button = NavigationButton(event.button())) {
        tracker_.ButtonDown(*button, x, y, overCanvas);
      }
      break;
    case QEvent::MouseMove:
      tracker_.PointerMove(x, y, overCanvas);
      break;
    case QEvent::MouseButtonRelease:
      if (const auto button = NavigationButton(event.button())) {
        tracker_.ButtonUp(*button, x, y, overCanvas);
      }
      break;
    default:
      break;
  }
  SyncPointerGrab();
}

void TForm2::SyncPointerGrab() {
  // The drag goes on after a fault, but the pointer is taken back only while a button that
  // can end it is still held: with the buttons up (the box's "OK" was clicked) the next
  // release on the canvas ends it, and plain motion turns nothing.
  const bool takeBack =
      !faultShown_ || (QGuiApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton));
  faultShown_ = false;
  if (tracker_.Captured() && !closed_ && takeBack) {
    if (grabbing_) return;
    PaintBox1->grabMouse();
    PaintBox1->grabKeyboard();
    grabbing_ = true;
  } else {
    ReleasePointerGrab();
  }
}

void TForm2::ReleasePointerGrab() {
  if (!grabbing_) return;
  PaintBox1->releaseMouse();
  PaintBox1->releaseKeyboard();
  grabbing_ = false;
}
