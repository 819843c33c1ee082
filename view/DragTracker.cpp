/*
 * Turns raw pointer input into drag events and passes them on to the navigation handlers.
 * ButtonDown opens a drag, PointerMove follows it and ButtonUp or Escape closes it through
 * EndDrag. These share the drag flags and the last point over the canvas, which are updated before
 * the matching events go out through Deliver, so a propagating fault leaves them already set.
 */
#include "view/DragTracker.h"

#include <cstdlib>

#include "platform/Errors.h"

template <typename Event>
void TDragTracker::Deliver(Event&& deliver) {
  if (!onError_) {
    deliver();
    return;
  }
  try {
    deliver();
  } catch (const EError& error) {
    onError_(error.Message());
  }
}

void TDragTracker::ButtonDown(TMouseButton button, int32_t x, int32_t y, bool overCanvas) {
  // Only the left button drags, and only a press on the canvas starts the drag.
  if (button != TMouseButton::Left || dragging_ || !overCanvas) return;
  dragging_ = true;
  inside_ = true;
  lastX_ = x;
  lastY_ = y;
  pressX_ = x;
  pressY_ = y;
  moved_ = false;
  if (rules_.PressTellsPoint) Deliver([&] { events_.PressPoint(x, y); });
  Deliver([&] { events_.DragOver(TDragState::Enter, x, y); });
  Deliver([&] { events_.DragOver(TDragState::Move, x, y); });
}

void TDragTracker::NoteMotion(int32_t x, int32_t y) {
  if (rules_.ClickDistance < 0 || moved_) return;
  // Widened to 64 bits so that far-apart coordinates cannot overflow. With a press at (10, 10) and
  // a click distance of 5, (12, 13) is still a click and (13, 13) is not. Once set, moved_ stays
  // set even if the pointer returns.
  const int64_t distance = std::abs(int64_t{x} - pressX_) + std::abs(int64_t{y} - pressY_);
  moved_ = distance > rules_.ClickDistance;
}

void TDragTracker::PointerMove(int32_t x, int32_t y, bool overCanvas) {
  if (!dragging_) return;
  // Before the canvas test, so motion outside the canvas counts towards the click distance too.
  NoteMotion(x, y);
  if (!overCanvas) {
    if (!inside_) return;
    inside_ = false;
    Deliver([&] { events_.DragOver(TDragState::Leave, lastX_, lastY_); });
    return;
  }
  if (!inside_) {
    inside_ = true;
    lastX_ = x;
    lastY_ = y;
    Deliver([&] { events_.DragOver(TDragState::Enter, x, y); });
    Deliver([&] { events_.DragOver(TDragState::Move, x, y); });
    return;
  }
  if (x == lastX_ && y == lastY_) return;
  lastX_ = x;
  lastY_ = y;
  Deliver([&] { events_.DragOver(TDragState::Move, x, y); });
}

void TDragTracker::ButtonUp(TMouseButton button, int32_t x, int32_t y, bool overCanvas) {
  if (!dragging_) {
    if (overCanvas) Deliver([&] { events_.MouseUp(button, x, y); });
    return;
  }
  if (button == TMouseButton::Middle) return;
  // The release point is where the drag ends: a position not yet seen as a move counts as
  // one first, so the drop lands where the button went up.
  PointerMove(x, y, overCanvas);
  // Read after PointerMove, which may have just set moved_ from the release point.
  EndDrag(!moved_);
}

void TDragTracker::Escape() {
  if (dragging_) EndDrag(false);
}

void TDragTracker::EndDrag(bool drop) {
  dragging_ = false;
  if (!inside_) return;
  inside_ = false;
  // Copied so that the drop keeps this point even if the leave handler changes the tracker.
  const int32_t x = lastX_;
  const int32_t y = lastY_;
  Deliver([&] { events_.DragOver(TDragState::Leave, x, y); });
  if (drop) Deliver([&] { events_.DragDrop(x, y); });
}

void TNavigationEvents::PressPoint(int32_t x, int32_t y) {
  RecordPressPoint(x, y);
}

void TNavigationEvents::DragOver(TDragState, int32_t x, int32_t y) {
  PaintBox1DragOver(x, y);
}

void TNavigationEvents::DragDrop(int32_t x, int32_t y) {
  PaintBox1DragDrop(x, y, dilationRate_);
}

void TNavigationEvents::MouseUp(TMouseButton button, int32_t x, int32_t y) {
  PaintBox1MouseUp(button, x, y, dilationRate_);
}
