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
// Desktop navigation (TDragRules) changes two steps: a left press tells its point first (so
// the drag turns the model by the pointer's motion only), and a drag whose pointer went
// farther from the press point than the click distance ends without the drop.

#include <cstdint>
#include <functional>
#include <string>

#include "view/Navigation.h"

enum class TDragState { Enter, Move, Leave };

class TDragEvents {
 public:
  virtual ~TDragEvents() = default;
  // A left press that starts a drag, before its first drag-over (desktop navigation only).
  virtual void PressPoint(int32_t x, int32_t y) = 0;
  virtual void DragOver(TDragState state, int32_t x, int32_t y) = 0;
  virtual void DragDrop(int32_t x, int32_t y) = 0;
  virtual void MouseUp(TMouseButton button, int32_t x, int32_t y) = 0;
};

// The specified drag by default; desktop navigation with both fields set.
struct TDragRules {
  // A left press tells its point (PressPoint) before the drag's first event.
  bool PressTellsPoint = false;
  // When not negative: a drag in which the pointer went farther than this from the press
  // point (in Manhattan length, as the toolkit measures a drag's start) ends without the
  // drop, so it zooms nothing; a shorter one is a click and drops.
  int32_t ClickDistance = -1;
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

  void SetRules(const TDragRules& rules) { rules_ = rules; }
  const TDragRules& Rules() const { return rules_; }

  bool Dragging() const { return dragging_; }
  // The pointer is captured for the paint box while a drag runs.
  bool Captured() const { return dragging_; }

 private:
  // Runs one event; a fault goes to onError when there is one.
  template <typename Event>
  void Deliver(Event&& deliver);
  // Ends the drag: leave (and the drop when dropping) if the pointer is over the canvas.
  void EndDrag(bool drop);
  // Desktop navigation: whether (x, y) lies farther from the press than the click distance.
  void NoteMotion(int32_t x, int32_t y);

  TDragEvents& events_;
  std::function<void(const std::string&)> onError_;
  bool dragging_ = false;
  bool inside_ = false;  // the pointer is over the canvas during the drag
  int32_t lastX_ = 0;    // last drag position over the canvas
  int32_t lastY_ = 0;
  TDragRules rules_;
  int32_t pressX_ = 0;  // where the drag's press was
  int32_t pressY_ = 0;
  bool moved_ = false;  // the pointer went beyond the click distance in this drag
};

// Drives the navigation handlers: drag-over events of any state rotate, drops zoom in,
// button releases zoom out, a press point is recorded as the last position (RecordPressPoint). A
// fault in one handler ends that event only (the shell reports it); the tracker's state stays
// consistent. dilationRate: where the zoom step is kept (the settings window's DilationRate), read
// at every drop and release.
class TNavigationEvents : public TDragEvents {
 public:
  explicit TNavigationEvents(const float& dilationRate) : dilationRate_(dilationRate) {}
  void PressPoint(int32_t x, int32_t y) override;
  void DragOver(TDragState state, int32_t x, int32_t y) override;
  void DragDrop(int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, int32_t x, int32_t y) override;

 private:
  const float& dilationRate_;
};
