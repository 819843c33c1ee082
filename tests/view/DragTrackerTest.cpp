/*
 * Plays scripted presses, moves, releases and Escapes into a TDragTracker and compares the handler
 * calls it makes, order included, with an expected list of texts. Play turns one TInput into one
 * tracker call, and the tracker answers through TRecordingEvents, which appends a line of text per
 * call. The two table tests give each case a new recorder and tracker, so no drag state passes
 * from one case to the next; the second table switches on other rules before its script. The last
 * two tests make chosen handler calls throw, once with an error sink and once without.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Errors.h"
#include "view/DragTracker.h"

namespace {

// Raw pointer input as the shell forwards it.
struct TInput {
  enum Kind { Down, Move, Up, Esc } kind;
  TMouseButton button = TMouseButton::Left;
  int32_t x = 0, y = 0;
  // Given apart from the coordinates and passed on as it is, so a script has to keep the two
  // consistent itself: a point such as (-5, 20) goes with false.
  bool over = true;
};

constexpr TMouseButton L = TMouseButton::Left;
constexpr TMouseButton R = TMouseButton::Right;
constexpr TMouseButton M = TMouseButton::Middle;

TInput Down(TMouseButton b, int32_t x, int32_t y, bool over = true) {
  return {TInput::Down, b, x, y, over};
}
// The button is only a filler for the aggregate; Play does not pass it on for a move.
TInput Move(int32_t x, int32_t y) {
  return {TInput::Move, L, x, y, true};
}
TInput MoveOff(int32_t x, int32_t y) {
  return {TInput::Move, L, x, y, false};
}
TInput Up(TMouseButton b, int32_t x, int32_t y) {
  return {TInput::Up, b, x, y, true};
}
TInput UpOff(TMouseButton b, int32_t x, int32_t y) {
  return {TInput::Up, b, x, y, false};
}
// The other fields keep their defaults, which Play does not read for Escape.
TInput Esc() {
  return {TInput::Esc};
}

const char* ButtonName(TMouseButton b) {
  return b == L ? "left" : b == R ? "right" : "middle";
}

// Records every handler call as text; optionally faults on the calls whose number is listed.
class TRecordingEvents : public TDragEvents {
 public:
  // A state that is neither Enter nor Move is written as "leave", so the texts tell the three
  // apart only while those are the states in use.
  void DragOver(TDragState state, int32_t x, int32_t y) override {
    const char* name = state == TDragState::Enter  ? "enter"
                       : state == TDragState::Move ? "move"
                                                   : "leave";
    Record(std::string(name) + " " + std::to_string(x) + " " + std::to_string(y));
  }
  void DragDrop(int32_t x, int32_t y) override {
    Record("drop " + std::to_string(x) + " " + std::to_string(y));
  }
  // The first table expects no "press" text, so a call of this handler under the default rules
  // would fail its cases.
  void PressPoint(int32_t x, int32_t y) override {
    Record("press " + std::to_string(x) + " " + std::to_string(y));
  }
  // The button is part of the text because a left release can follow a drag that a right release
  // has ended, and the two must not be confused.
  void MouseUp(TMouseButton b, int32_t x, int32_t y) override {
    Record(std::string("up ") + ButtonName(b) + " " + std::to_string(x) + " " + std::to_string(y));
  }
  std::vector<std::string> calls;
  // Numbers count from 1 over all handler calls together, whatever their kind; left empty, nothing
  // throws.
  std::vector<size_t> faultingCalls;

 private:
  // The call is stored before the check, so a call that throws still appears in the list, and the
  // list's size is that call's own number. The thrown message holds the call's text, which lets a
  // test see which call failed.
  void Record(const std::string& call) {
    calls.push_back(call);
    for (size_t n : faultingCalls) {
      if (n == calls.size()) throw EError("fault in " + call);
    }
  }
};

// Nothing is caught here: an exception that the tracker lets through ends the script at that
// input.
void Play(TDragTracker& tracker, const std::vector<TInput>& script) {
  for (const TInput& input : script) {
    switch (input.kind) {
      case TInput::Down:
        tracker.ButtonDown(input.button, input.x, input.y, input.over);
        break;
      case TInput::Move:
        tracker.PointerMove(input.x, input.y, input.over);
        break;
      case TInput::Up:
        tracker.ButtonUp(input.button, input.x, input.y, input.over);
        break;
      case TInput::Esc:
        tracker.Escape();
        break;
    }
  }
}

// draggingAfter is the state once the whole script has been played, not after a single input.
struct TSequenceCase {
  const char* name;
  std::vector<TInput> script;
  std::vector<std::string> expected;
  bool draggingAfter;
};

TEST(DragTracker, ProducesTheToolkitsEventSequence) {
  // Positions in the expected texts are those the tracker reports, not always those of the input.
  // After a move to (12, 20), going off at (-5, 20) gives "leave 12 20". A release at (13, 24)
  // straight after a press at (10, 20) first gives "move 13 24", then the leave and the drop
  // there.
  const TSequenceCase cases[] = {
      {"left press starts the drag: enter and move at the press point",
       {Down(L, 10, 20)},
       {"enter 10 20", "move 10 20"},
       true},
      {"a move over the canvas at each new position, none for the same position",
       {Down(L, 10, 20), Move(11, 20), Move(11, 20), Move(15, 25)},
       {"enter 10 20", "move 10 20", "move 11 20", "move 15 25"},
       true},
      {"leaving: leave at the last position over the canvas, then nothing",
       {Down(L, 10, 20), Move(12, 20), MoveOff(-5, 20), MoveOff(-9, 30)},
       {"enter 10 20", "move 10 20", "move 12 20", "leave 12 20"},
       true},
      {"re-entry: enter and move at the point of re-entry",
       {Down(L, 10, 20), MoveOff(-5, 20), Move(40, 41)},
       {"enter 10 20", "move 10 20", "leave 10 20", "enter 40 41", "move 40 41"},
       true},
      {"left release over the canvas: leave, then the drop at the last drag position",
       {Down(L, 10, 20), Move(30, 31), Up(L, 30, 31)},
       {"enter 10 20", "move 10 20", "move 30 31", "leave 30 31", "drop 30 31"},
       false},
      {"a plain click: enter, move, leave, drop",
       {Down(L, 450, 340), Up(L, 450, 340)},
       {"enter 450 340", "move 450 340", "leave 450 340", "drop 450 340"},
       false},
      {"left release elsewhere: no drop, the drag ends",
       {Down(L, 10, 20), MoveOff(-5, 20), UpOff(L, -5, 20), Move(12, 12)},
       {"enter 10 20", "move 10 20", "leave 10 20"},
       false},
      {"Escape over the canvas: leave, no drop",
       {Down(L, 10, 20), Move(11, 21), Esc(), Move(12, 22)},
       {"enter 10 20", "move 10 20", "move 11 21", "leave 11 21"},
       false},
      {"Escape elsewhere: nothing",
       {Down(L, 10, 20), MoveOff(-1, 0), Esc()},
       {"enter 10 20", "move 10 20", "leave 10 20"},
       false},
      {"right release during the drag ends it like the left; the later left release is a "
       "button release",
       {Down(L, 10, 20), Up(R, 10, 20), Move(11, 20), Up(L, 11, 20)},
       {"enter 10 20", "move 10 20", "leave 10 20", "drop 10 20", "up left 11 20"},
       false},
      {"right release elsewhere during the drag: no drop",
       {Down(L, 10, 20), MoveOff(-3, 3), UpOff(R, -3, 3)},
       {"enter 10 20", "move 10 20", "leave 10 20"},
       false},
      {"right and middle presses, and a middle release in a drag, do nothing",
       {Down(R, 5, 5), Down(M, 5, 5), Down(L, 10, 20), Down(R, 10, 20), Up(M, 10, 20)},
       {"enter 10 20", "move 10 20"},
       true},
      {"right or middle release over the canvas with no drag: a button release there",
       {Down(R, 1, 1), Up(R, 7, 8), Up(M, 9, 9), UpOff(R, -1, 9)},
       {"up right 7 8", "up middle 9 9"},
       false},
      {"a press off the canvas starts nothing; moves outside a drag are ignored",
       {Down(L, -4, 4, false), Move(5, 5), Up(L, 5, 5)},
       {"up left 5 5"},
       false},
      {"a release at a position not yet moved to ends the drag there",
       {Down(L, 10, 20), Up(L, 13, 24)},
       {"enter 10 20", "move 10 20", "move 13 24", "leave 13 24", "drop 13 24"},
       false},
      {"a double click acts as two clicks",
       {Down(L, 3, 4), Up(L, 3, 4), Down(L, 3, 4), Up(L, 3, 4)},
       {"enter 3 4", "move 3 4", "leave 3 4", "drop 3 4", "enter 3 4", "move 3 4", "leave 3 4",
        "drop 3 4"},
       false},
  };
  for (const TSequenceCase& c : cases) {
    // Declared before the tracker so that it outlives it, as the tracker calls back into this
    // object.
    TRecordingEvents events;
    TDragTracker tracker(events);
    Play(tracker, c.script);
    EXPECT_EQ(events.calls, c.expected) << c.name;
    EXPECT_EQ(tracker.Dragging(), c.draggingAfter) << c.name;
    // Capture has to last as long as the drag, also while the pointer is off the canvas: the case
    // that ends on two moves outside still expects true.
    EXPECT_EQ(tracker.Captured(), c.draggingAfter) << c.name;
  }
}

// Desktop navigation: the press tells its point first, and a drag that went beyond the click
// distance (4 here) from the press ends without the drop; the rest of the sequence is the
// toolkit's.
TEST(DragTracker, DesktopRulesTellThePressAndDropOnlyAfterAClick) {
  // The cases fix how distance is measured: the horizontal and vertical parts are added. From (10,
  // 20), a move to (12, 22) is 2 + 2 = 4 and still drops, while (13, 22) is 3 + 2 = 5 and does
  // not. In a straight line both would be under 4.
  const TSequenceCase cases[] = {
      {"a click: the press point, then enter, move, leave and the drop",
       {Down(L, 10, 20), Up(L, 10, 20)},
       {"press 10 20", "enter 10 20", "move 10 20", "leave 10 20", "drop 10 20"},
       false},
      {"motion of exactly the distance is still a click",
       {Down(L, 10, 20), Move(12, 22), Up(L, 12, 22)},
       {"press 10 20", "enter 10 20", "move 10 20", "move 12 22", "leave 12 22", "drop 12 22"},
       false},
      {"beyond the distance: leave, no drop",
       {Down(L, 10, 20), Move(13, 22), Up(L, 13, 22)},
       {"press 10 20", "enter 10 20", "move 10 20", "move 13 22", "leave 13 22"},
       false},
      {"a drag that comes back to the press point is no click",
       {Down(L, 10, 20), Move(30, 20), Move(10, 20), Up(L, 10, 20)},
       {"press 10 20", "enter 10 20", "move 10 20", "move 30 20", "move 10 20", "leave 10 20"},
       false},
      {"motion off the canvas counts too",
       {Down(L, 10, 20), MoveOff(-40, 20), Move(10, 21), Up(L, 10, 21)},
       {"press 10 20", "enter 10 20", "move 10 20", "leave 10 20", "enter 10 21", "move 10 21",
        "leave 10 21"},
       false},
      {"the release point counts as motion",
       {Down(L, 10, 20), Up(L, 10, 40)},
       {"press 10 20", "enter 10 20", "move 10 20", "move 10 40", "leave 10 40"},
       false},
      {"a right release ends the drag by the same rule",
       {Down(L, 10, 20), Move(50, 20), Up(R, 50, 20), Up(L, 50, 20)},
       {"press 10 20", "enter 10 20", "move 10 20", "move 50 20", "leave 50 20", "up left 50 20"},
       false},
      {"each drag is measured from its own press",
       {Down(L, 10, 20), Move(50, 20), Up(L, 50, 20), Down(L, 50, 20), Up(L, 51, 20)},
       {"press 10 20", "enter 10 20", "move 10 20", "move 50 20", "leave 50 20", "press 50 20",
        "enter 50 20", "move 50 20", "move 51 20", "leave 51 20", "drop 51 20"},
       false},
      {"Escape: no drop, as by default",
       {Down(L, 10, 20), Esc()},
       {"press 10 20", "enter 10 20", "move 10 20", "leave 10 20"},
       false},
  };
  for (const TSequenceCase& c : cases) {
    TRecordingEvents events;
    TDragTracker tracker(events);
    // Must come before the script, since the press is already reported differently. Under the
    // default rules the first table drops even after a drag from (10, 20) to (30, 31).
    tracker.SetRules({.PressTellsPoint = true, .ClickDistance = 4});
    Play(tracker, c.script);
    EXPECT_EQ(events.calls, c.expected) << c.name;
    EXPECT_EQ(tracker.Dragging(), c.draggingAfter) << c.name;
  }
}

TEST(DragTracker, AFaultEndsOneEventOnlyAndTheDragGoesOn) {
  TRecordingEvents events;
  events.faultingCalls = {1, 3};  // the enter of the press and the next move
  std::vector<std::string> errors;
  // The sink receives each fault's message in place of the caller, so the script below runs to its
  // end.
  TDragTracker tracker(events, [&](const std::string& message) { errors.push_back(message); });
  Play(tracker, {Down(L, 10, 20), Move(11, 20), Move(12, 20), Up(L, 12, 20)});
  // The press still gives its move after the enter has thrown, and the faulting third call does
  // not stop the later move, leave or drop.
  EXPECT_EQ(events.calls, (std::vector<std::string>{"enter 10 20", "move 10 20", "move 11 20",
                                                    "move 12 20", "leave 12 20", "drop 12 20"}));
  EXPECT_EQ(errors, (std::vector<std::string>{"fault in enter 10 20", "fault in move 11 20"}));
  EXPECT_FALSE(tracker.Dragging());
}

TEST(DragTracker, NoErrorSinkPropagatesTheFaultAndStaysConsistent) {
  TRecordingEvents events;
  events.faultingCalls = {1};
  TDragTracker tracker(events);
  EXPECT_THROW(tracker.ButtonDown(L, 10, 20, true), EError);
  EXPECT_TRUE(tracker.Dragging());  // the drag began before its first event failed
  tracker.ButtonUp(L, 10, 20, true);
  // There is no "move 10 20": without a sink the fault in the enter cut the press short. The
  // release adds none either, being at the press point, yet it still gives leave and drop, so the
  // tracker had kept the position and the entered state despite the fault.
  EXPECT_EQ(events.calls, (std::vector<std::string>{"enter 10 20", "leave 10 20", "drop 10 20"}));
}

}  // namespace
