#include "shell/OuterSize.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "shell/WindowManager.h"

namespace {

// One axis of PlaceWithin.
int PlaceOnAxis(int size, int overStart, int overSize, int areaStart, int areaSize) {
  // Also keeps the clamp below valid: with size above areaSize its upper bound would lie under its
  // lower one.
  if (size > areaSize) return areaStart;
  const int centred = overStart + (overSize - size) / 2;
  // A size of 300 over a window at 700 that is 200 wide centres at 650; in an area from 0 to 800
  // it is clamped to 500.
  return std::clamp(centred, areaStart, areaStart + areaSize - size);
}

// isVisible() is already true in the show event, before the window is mapped, so the exposed
// native window has to decide.
bool Displayed(const QWidget& window) {
  return window.isVisible() && window.windowHandle() != nullptr &&
         window.windowHandle()->isExposed();
}

// Moves and sizes the client area so that the outer rectangle's corner is at topLeft.
void SetOuterGeometry(QWidget& window, QPoint topLeft, const QMargins& frame, QSize client) {
  window.setGeometry(QRect(topLeft + QPoint(frame.left(), frame.top()), client));
}

}  // namespace

QSize ClientSizeForOuter(QSize outer, const QMargins& frame) {
  const QSize client = outer.shrunkBy(frame);
  return {std::clamp(client.width(), 1, kMaxClientSide),
          std::clamp(client.height(), 1, kMaxClientSide)};
}

QPoint PlaceWithin(QSize outer, const QRect& over, const QRect& area) {
  return {PlaceOnAxis(outer.width(), over.left(), over.width(), area.left(), area.width()),
          PlaceOnAxis(outer.height(), over.top(), over.height(), area.top(), area.height())};
}

QSize OuterSize(const QWidget& window) {
  return window.size().grownBy(CurrentFrame(window));
}

QScreen* ScreenOf(const QWidget& window) {
  return window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
}

void PlaceDialog(QWidget& dialog, const QWidget* parent) {
  if (!dialog.testAttribute(Qt::WA_Resized)) dialog.adjustSize();
  // A parent in its show event is visible and placed, though not mapped yet: the box of a
  // load at start-up opens over the place where the window appears.
  const QWidget* over =
      parent != nullptr && parent->window()->isVisible() ? parent->window() : nullptr;
  const QScreen* screen = ScreenOf(over != nullptr ? *over : parent != nullptr ? *parent : dialog);
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect overRect =
      over != nullptr ? over->geometry().marginsAdded(CurrentFrame(*over)) : area;
  // A manager that does not tell the frame beforehand likely gives the dialog the frame
  // its parent has.
  const QMargins guess = over != nullptr ? CurrentFrame(*over) : QMargins();
  // Not mapped yet (hidden, or in its show event): the frame it will get.
  const QMargins frame =
      Displayed(dialog) ? CurrentFrame(dialog) : AskFrameBeforeMap(dialog).value_or(guess);
  const QPoint topLeft = PlaceWithin(dialog.size().grownBy(frame), overRect, area);
  SetOuterGeometry(dialog, topLeft, frame, dialog.size());
}

TFrameSource WindowManagerFrame() {
  return {AskFrameBeforeMap, CurrentFrame};
}

TOuterSize::TOuterSize(QWidget& window, QSize outer, TFrameSource frames)
    : QObject(&window), window_(window), frames_(std::move(frames)) {
  Set(outer);
}

void TOuterSize::Set(QSize outer) {
  wanted_ = outer;
  const QSize client = ClientSizeForOuter(wanted_, Frame());
  if (window_.size() != client) window_.resize(client);
}

QSize TOuterSize::Now() const {
  return window_.size().grownBy(Frame());
}

QMargins TOuterSize::Frame() const {
  // The announced frame stands in only until the window is displayed; from then on the current one
  // counts.
  if (announced_ && !Displayed(window_)) return *announced_;
  return frames_.Current(window_);
}

void TOuterSize::BeforeFirstMap() {
  announced_ = frames_.AskBeforeMap(window_);
  settled_ = announced_.has_value();
  // Frame() may now return announced margins, so the same wanted size can give a different client
  // size than at construction.
  Set(wanted_);
  if (!settled_) {
    // The window's first expose brings the frame; the native window exists from here on.
    window_.winId();
    window_.windowHandle()->installEventFilter(this);
  }
}

void TOuterSize::Place() {
  const QScreen* screen = ScreenOf(window_);
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QMargins frame = Frame();
  SetOuterGeometry(window_, PlaceWithin(window_.size().grownBy(frame), area, area), frame,
                   window_.size());
}

bool TOuterSize::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && !settled_ && watched == window_.windowHandle() &&
      window_.windowHandle()->isExposed()) {
    // The one correction: the frame is known now that the window is displayed.
    settled_ = true;
    // settled_ is already true before the geometry changes, so an expose caused by the correction
    // cannot start a second one.
    watched->removeEventFilter(this);
    const QMargins frame = frames_.Current(window_);
    const QSize client = ClientSizeForOuter(wanted_, frame);
    if (client != window_.size()) {
      const QScreen* screen = ScreenOf(window_);
      // Without a screen the area is an empty rectangle at 0, 0, and PlaceOnAxis then returns 0 on
      // both axes.
      const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
      SetOuterGeometry(window_, PlaceWithin(client.grownBy(frame), area, area), frame, client);
    }
  }
  return QObject::eventFilter(watched, event);
}
