#pragma once
// Outer sizes and places of top-level windows: the frame and title bar included. The frame
// comes from the window manager (shell/WindowManager.h). A window gets its outer size before
// it is first displayed where the manager tells the frame beforehand; where it cannot, the
// first display is followed by exactly one corrective resize. After that the user's moves
// and resizes are never undone.

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <optional>

class QEvent;
class QScreen;
class QWidget;

// The limits put on a client area when an outer size is applied: at least one pixel (X11
// has no empty windows) and at most kMaxClientSide on each side, which bounds the picture
// memory of the paint box whatever was typed into the settings.
inline constexpr int kMaxClientSide = 8192;

// The client size that gives the outer size with this frame, within the limits above.
QSize ClientSizeForOuter(QSize outer, const QMargins& frame);

// The top-left corner of an outer rectangle of this size: on each axis, centred on over
// when it fits area, moved into area where over would push it out, and at area's start
// (left or top) when it does not fit, so that its title bar stays on the screen.
QPoint PlaceWithin(QSize outer, const QRect& over, const QRect& area);

// The window's outer size now: client size plus the frame as it is now.
QSize OuterSize(const QWidget& window);

// The screen a window is on, or the primary one; null only without any screen.
QScreen* ScreenOf(const QWidget& window);

// Places a dialog (or progress window) before it is mapped: centred over its parent when the
// parent is shown (displayed, or in its show event with its place set), else centred on the
// screen's available area, and kept within it.
void PlaceDialog(QWidget& dialog, const QWidget* parent);

// Where a window learns its frame: from the window manager (shell/WindowManager.h) unless a
// test gives another source.
struct TFrameSource {
  std::function<std::optional<QMargins>(QWidget&)> AskBeforeMap;
  std::function<QMargins(const QWidget&)> Current;
};
TFrameSource WindowManagerFrame();

// The outer size a top-level window is to have, applied at its first display.
class TOuterSize : public QObject {
 public:
  TOuterSize(QWidget& window, QSize outer, TFrameSource frames = WindowManagerFrame());

  // Records the outer size and gives the client area its size for the frame known now
  // (none while the window was never shown), since the hidden window is laid out and
  // drawn on before its first display.
  void Set(QSize outer);
  QSize Wanted() const { return wanted_; }

  // The outer size now: the client size plus the frame as it is now, or as the manager
  // announced it before the first map.
  QSize Now() const;

  // At the first showing, before the native window is mapped: asks the manager for the
  // frame and sets the client size from it. Without an answer the frame is taken as none
  // and the first display corrects the size once.
  void BeforeFirstMap();

  // Places the window on its screen's available area (PlaceWithin, over the whole area).
  void Place();

  // The first display is over: the frame has been known, or the one correction was made.
  bool Settled() const { return settled_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMargins Frame() const;

  QWidget& window_;
  TFrameSource frames_;
  QSize wanted_;
  std::optional<QMargins> announced_;  // the manager's answer before the first map
  bool settled_ = false;
};
