// Real mouse and key events sent to the viewer window: the drag, drop and release events
// that reach the navigation handlers, seen through ModelMatrix, ZoomScale and the recorded
// positions, against the same handler calls made directly.

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "shell/PaintBox.h"
#include "shell/PointerScript.h"
#include "shell/Settings.h"
#include "shell/ShellFixture.h"
#include "view/Navigation.h"
#include "view/View.h"

namespace {

// The part of the viewer's global state that a drag or click may change, copied out so that two
// runs can start alike and be compared. FitScale, DilationRate and the scroll positions are not in
// it, so neither Restore nor the comparison covers them.
struct TViewState {
  TAffineMatrix Model;
  float Zoom;
  float Ratio;
  int32_t PointerX;
  int32_t PointerY;

  // Filled by position: the order here must match the fields above. LastX and LastY have the same
  // type, so swapping them would still compile.
  static TViewState Now() { return {ModelMatrix, ZoomScale, ZoomRatio, LastX, LastY}; }
  void Restore() const {
    ModelMatrix = Model;
    ZoomScale = Zoom;
    ZoomRatio = Ratio;
    LastX = PointerX;
    LastY = PointerY;
  }
  // Exact, with no tolerance: both runs do the same arithmetic from the same start, so even the
  // last bit must agree. The matrix is compared byte by byte, which tells 0 from -0.
  bool operator==(const TViewState& other) const {
    return std::memcmp(Model.M, other.Model.M, sizeof Model.M) == 0 && Zoom == other.Zoom &&
           Ratio == other.Ratio && PointerX == other.PointerX && PointerY == other.PointerY;
  }
};

// Lets a failed EXPECT_EQ print both states in numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const TViewState& s) {
  out << "{zoom " << s.Zoom << ", ratio " << s.Ratio << ", last " << s.PointerX << "," << s.PointerY
      << ", model";
  for (float m : s.Model.M) out << " " << m;
  return out << "}";
}

// One row: the events sent to the window, and the direct handler calls that must leave the same
// view behind.
struct TPointerCase {
  const char* Name;
  std::vector<TInput> Inputs;
  std::vector<THandlerCall> Calls;
};

void PrintTo(const TPointerCase& c, std::ostream* out) {
  *out << c.Name;
}

// How events become calls: a left press over the canvas gives two DragOvers (enter and move), a
// move inside gives one, and leaving gives one more at the last inside point. A drop is preceded
// by that leave, so a plain click makes three DragOvers and a Drop. In DragOutAndBackIn the move
// to -20 repeats 130,90, the move to -30 gives nothing, and coming back at 40,300 enters and moves
// again. After Escape or a drop by the right button the drag is over, so the later left release
// arrives as an ordinary MouseUpLeft.
const std::vector<TPointerCase> kPointerCases = {
    {"PlainLeftClick",
     {{TAct::Press, Qt::LeftButton, 450, 340}, {TAct::Release, Qt::LeftButton, 450, 340}},
     {{TCall::DragOver, 450, 340},
      {TCall::DragOver, 450, 340},
      {TCall::DragOver, 450, 340},
      {TCall::Drop, 450, 340}}},
    {"DragOutAndBackIn",
     {{TAct::Press, Qt::LeftButton, 100, 100},
      {TAct::Move, Qt::LeftButton, 130, 90},
      {TAct::Move, Qt::LeftButton, -20, 90},
      {TAct::Move, Qt::LeftButton, -30, 95},
      {TAct::Move, Qt::LeftButton, 40, 300},
      {TAct::Release, Qt::LeftButton, 40, 300}},
     {{TCall::DragOver, 100, 100},
      {TCall::DragOver, 100, 100},
      {TCall::DragOver, 130, 90},
      {TCall::DragOver, 130, 90},
      {TCall::DragOver, 40, 300},
      {TCall::DragOver, 40, 300},
      {TCall::DragOver, 40, 300},
      {TCall::Drop, 40, 300}}},
    {"ReleaseOutsideZoomsNothing",
     {{TAct::Press, Qt::LeftButton, 200, 200},
      {TAct::Move, Qt::LeftButton, 5000, 200},
      {TAct::Release, Qt::LeftButton, 5000, 200}},
     {{TCall::DragOver, 200, 200}, {TCall::DragOver, 200, 200}, {TCall::DragOver, 200, 200}}},
    {"EscapeEndsTheDrag",
     {{TAct::Press, Qt::LeftButton, 300, 250},
      {TAct::Move, Qt::LeftButton, 310, 260},
      {TAct::Escape, Qt::NoButton, 0, 0},
      {TAct::Move, Qt::LeftButton, 320, 270},
      {TAct::Release, Qt::LeftButton, 320, 270}},
     {{TCall::DragOver, 300, 250},
      {TCall::DragOver, 300, 250},
      {TCall::DragOver, 310, 260},
      {TCall::DragOver, 310, 260},
      {TCall::MouseUpLeft, 320, 270}}},
    {"RightReleaseDuringDragZoomsIn",
     {{TAct::Press, Qt::LeftButton, 100, 50},
      {TAct::Press, Qt::RightButton, 100, 50},
      {TAct::Release, Qt::RightButton, 100, 50},
      {TAct::Release, Qt::LeftButton, 100, 50}},
     {{TCall::DragOver, 100, 50},
      {TCall::DragOver, 100, 50},
      {TCall::DragOver, 100, 50},
      {TCall::Drop, 100, 50},
      {TCall::MouseUpLeft, 100, 50}}},
    {"RightAndMiddleClicksZoomOut",
     {{TAct::Press, Qt::RightButton, 100, 50},
      {TAct::Release, Qt::RightButton, 100, 50},
      {TAct::Press, Qt::MiddleButton, 7, 9},
      {TAct::Release, Qt::MiddleButton, 7, 9}},
     {{TCall::MouseUpRight, 100, 50}, {TCall::MouseUpMiddle, 7, 9}}},
};

class PointerInput : public ShellTest, public ::testing::WithParamInterface<TPointerCase> {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    OpenViewerWith(ModelPath("cube.obj"));
    // Made after the viewer is open, since the script works on that window.
    script_ = std::make_unique<TPointerScript>(*form2_);
  }

  void Send(const TInput& input) { script_->Send(input); }
  static void Call(const THandlerCall& call) { TPointerScript::Call(call); }

  std::unique_ptr<TPointerScript> script_;
};

// Runs each row twice from one starting view, first as real events and then as direct handler
// calls, and expects equal results.
TEST_P(PointerInput, FollowsTheDragTable) {
  const TPointerCase& c = GetParam();
  // Set before the snapshot and not part of it, so both runs zoom by the same rate.
  DilationRate = 0.5f;
  const TViewState start = TViewState::Now();
  for (const TInput& input : c.Inputs) Send(input);
  // Must be taken before Restore, which overwrites the globals the events changed.
  const TViewState afterEvents = TViewState::Now();
  EXPECT_FALSE(form2_->DragTracker().Dragging());
  // However the drag ended, by drop, Escape or a release outside, pointer and keyboard must be
  // free again.
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);

  start.Restore();
  for (const THandlerCall& call : c.Calls) Call(call);
  EXPECT_EQ(afterEvents, TViewState::Now());
  // Without this a row would also pass if neither the events nor the calls did anything.
  EXPECT_FALSE(afterEvents == start) << "the case changes the view";
  EXPECT_TRUE(seam_.Errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PointerInput, ::testing::ValuesIn(kPointerCases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(ShellTest, FirstClickAfterALoadTurnsAndZoomsIn) {
  OpenViewerWith(ModelPath("cube.obj"));
  const float fitted = FitScale;
  const TAffineMatrix loaded = ModelMatrix;
  TPaintBox* box = form2_->PaintBox1;
  const QPointF at(450, 340);
  QMouseEvent press(QEvent::MouseButtonPress, at, at, box->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &press);
  // Checked between press and release, the only time this click holds the pointer.
  EXPECT_EQ(QWidget::mouseGrabber(), box);
  QMouseEvent release(QEvent::MouseButtonRelease, at, at, box->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(box, &release);

  EXPECT_EQ(LastX, 450);
  EXPECT_EQ(LastY, 340);
  EXPECT_EQ(ZoomRatio, 1.0f);
  // The drop adds three tenths: a fitted scale of 10 would become 13. The division rounds, hence
  // the small tolerance.
  EXPECT_NEAR(ZoomScale / fitted, 1.3, 1e-6);
  // The click also turns the model, although the pointer did not move between press and release.
  EXPECT_NE(std::memcmp(loaded.M, ModelMatrix.M, sizeof loaded.M), 0);
}

TEST_F(ShellTest, ReleaseOverTheCanvasCountsWhereverThePressWas) {
  OpenViewerWith(ModelPath("cube.obj"));
  const float zoom = ZoomScale;
  QPushButton* save = form2_->Button1;
  const QPointF pressAt(20, 5);
  QMouseEvent press(QEvent::MouseButtonPress, pressAt, pressAt, save->mapToGlobal(pressAt),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(save, &press);
  // The button keeps the pointer; the release happens above it, over the canvas.
  const QPoint canvasPoint(120, 80);
  // The event needs one point in two systems: global for where the pointer is, and the button's
  // own, which here lies outside the button. The viewer must turn it into canvas coordinates,
  // 120,80.
  const QPointF global = form2_->PaintBox1->mapToGlobal(QPointF(canvasPoint));
  const QPointF onButton = save->mapFromGlobal(global);
  QMouseEvent release(QEvent::MouseButtonRelease, onButton, onButton, global, Qt::RightButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(save, &release);
  EXPECT_EQ(LastX, 120);
  EXPECT_EQ(LastY, 80);
  // A right release zooms out by three tenths, about 10 to 7. The product and difference are
  // formed in long double and rounded to float once; rounding earlier could miss the exact match
  // in the last bit.
  EXPECT_EQ(ZoomScale, static_cast<float>(zoom - static_cast<long double>(zoom) * 0.3f));
  // A right click must not set off the button it was pressed on.
  EXPECT_EQ(seam_.SaveCount, 0);
}

TEST_F(ShellTest, ScrollBarKeysAndClicksPanByOne) {
  OpenViewerWith(ModelPath("cube.obj"));
  const float x = ModelMatrix[3];
  const float y = ModelMatrix[7];
  QScrollBar* horizontal = form2_->ScrollBar1;
  QScrollBar* vertical = form2_->ScrollBar2;
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(horizontal, &right);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(vertical, &down);
  EXPECT_EQ(horizontal->value(), 1);
  EXPECT_EQ(vertical->value(), 1);
  // Panning runs against the bar horizontally and with it vertically: a step right lowers element
  // 3 by one, a step down raises element 7 by one.
  EXPECT_EQ(ModelMatrix[3], x - 1);
  EXPECT_EQ(ModelMatrix[7], y + 1);

  // A click on the right arrow of the horizontal bar: one more step.
  const QPointF arrow(horizontal->width() - 3, horizontal->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, arrow, arrow, horizontal->mapToGlobal(arrow),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(horizontal, &press);
  // Sent straight after the press, with no event loop between, so the arrow's auto-repeat cannot
  // add steps.
  QMouseEvent release(QEvent::MouseButtonRelease, arrow, arrow, horizontal->mapToGlobal(arrow),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(horizontal, &release);
  EXPECT_EQ(horizontal->value(), 2);
  EXPECT_EQ(LastScrollX, 2);
  // Two steps from the starting x, not from the value after the key: each change pans by one, not
  // by the bar's whole value.
  EXPECT_EQ(ModelMatrix[3], x - 2);
}

}  // namespace

namespace {

TEST_F(ShellTest, FaultsDuringADragAreReportedEachAndTheDragGoesOn) {
  // A zero scale leaves a zoom ratio of 0: every drag-over divides by zero.
  form1_->Edit1->setText("0");
  OpenViewerWith(ModelPath("cube.obj"));
  // ASSERT rather than EXPECT, here and below: the next line indexes the list, which must be long
  // enough. The count runs 1 after opening, 3 after the press and 5 after the release.
  ASSERT_EQ(seam_.Errors.size(), 1u);
  EXPECT_EQ(seam_.Errors[0].Text, "Invalid floating point operation.");

  TPaintBox* box = form2_->PaintBox1;
  const QPointF at(10, 10);
  QMouseEvent press(QEvent::MouseButtonPress, at, at, box->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &press);
  ASSERT_EQ(seam_.Errors.size(), 3u);  // enter and move
  EXPECT_EQ(seam_.Errors[1].Text, "Floating point division by zero.");
  // The faults in the drag-overs must not end the drag, or the release would not reach the drop.
  EXPECT_TRUE(form2_->DragTracker().Dragging());
  // The buttons were up when the box closed: the pointer stays free.
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

  QMouseEvent release(QEvent::MouseButtonRelease, at, at, box->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(box, &release);
  EXPECT_FALSE(form2_->DragTracker().Dragging());
  ASSERT_EQ(seam_.Errors.size(), 5u);  // leave, then the drop's 0 / 0
  // The last entry is the drop's own error, so the drop ran although the leave before it had
  // failed.
  EXPECT_EQ(seam_.Errors[4].Text, "Invalid floating point operation.");
}

}  // namespace
