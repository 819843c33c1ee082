#pragma once
// The paint box's self-drag, emulated from raw pointer input. It turns button-down,
// pointer-move, button-up and Escape into exactly the event sequence the navigation
// handlers expect (drag-over enter / move / leave, drop, button release), with positions in
// paint-box pixels:
//   left down over the canvas      -> drag starts (pointer captured): enter, move at the press
//   move over the canvas in a drag -> move at each new position (enter, move on re-entry)
//   move off the canvas in a drag  -> leave at the last position over the canvas
//   left or right up in a drag     -> over the canvas: leave, drop at the last drag position;
//                                     elsewhere: nothing; the drag ends (a release point not
//                                     yet seen by a move counts as a move there first)
//   Escape in a drag               -> leave if over the canvas; the drag ends
//   right / middle down; middle up in a drag -> nothing
//   any button up over the canvas, no drag   -> button release at that point

#include <cstdint>
#include <functional>
#include <string>

#include "view/Navigation.h"

enum class TDragState { Enter, Move, Leave };

class TDragEvents {
 public:
  virtual ~TDragEvents() = default;
  virtual void DragOver(TDragState state, int32_t x, int32_t y) = 0;
  virtual void DragDrop(int32_t x, int32_t y) = 0;
  virtual void MouseUp(TMouseButton button, int32_t x, int32_t y) = 0;
};

class TDragTracker {
 public:
  // Each event is delivered on its own: a fault (EError) raised by one is passed to
  // onError with its message and the sequence goes on, as separate toolkit events would.
  // Without onError the fault propagates.
  explicit TDragTracker(TDragEvents& events,
                        std::function<void(const std::string&)> onError = nullptr)
      : events_(events), onError_(std::move(onError)) {}

  // overCanvas: whether (x, y) lies on the paint box.
  void ButtonDown(TMouseButton button, int32_t x, int32_t y, bool overCanvas);
  void PointerMove(int32_t x, int32_t y, bool overCanvas);
  void ButtonUp(TMouseButton button, int32_t x, int32_t y, bool overCanvas);
  void Escape();

  bool Dragging() const { return dragging_; }
  // The pointer is captured for the paint box while a drag runs.
  bool Captured() const { return dragging_; }

 private:
  // Runs one event; a fault goes to onError when there is one.
  template <typename Event>
  void Deliver(Event&& deliver);
  // Ends the drag: leave (and the drop when dropping) if the pointer is over the canvas.
  void EndDrag(bool drop);

  TDragEvents& events_;
  std::function<void(const std::string&)> onError_;
  bool dragging_ = false;
  bool inside_ = false;  // the pointer is over the canvas during the drag
  int32_t lastX_ = 0;    // last drag position over the canvas
  int32_t lastY_ = 0;
};

// Drives the navigation handlers: drag-over events of any state rotate, drops zoom in,
// button releases zoom out. A fault in one handler ends that event only (the shell reports
// it); the tracker's state stays consistent. dilationRate: where the zoom step is kept (the
// settings window's DilationRate), read at every drop and release.
class TNavigationEvents : public TDragEvents {
 public:
  explicit TNavigationEvents(const float& dilationRate) : dilationRate_(dilationRate) {}
  void DragOver(TDragState state, int32_t x, int32_t y) override;
  void DragDrop(int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, int32_t x, int32_t y) override;

 private:
  const float& dilationRate_;
};
