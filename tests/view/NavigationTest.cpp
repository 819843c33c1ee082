#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/FloatingPoint.h"
#include "platform/Messages.h"
#include "tests/view/ViewTestSupport.h"
#include "view/DragTracker.h"
#include "view/Navigation.h"

namespace {

constexpr TMouseButton kLeft = TMouseButton::Left;
constexpr TMouseButton kRight = TMouseButton::Right;
constexpr TMouseButton kMiddle = TMouseButton::Middle;

std::vector<float> Entries(const TAffineMatrix& m) {
  return {m.M, m.M + 12};
}

// The model matrix after one drag step by (ax, ay) degrees, built independently of the
// handler from the angles the situation calls for.
std::vector<float> TurnedBy(TAffineMatrix model, float ax, float ay) {
  TAffineMatrix step;
  SetIdentity(step);
  RotateAboutX(step, ax);
  RotateAboutY(step, ay);
  ComposeMatrix(model, step);
  return Entries(model);
}

// The cube loaded on a 900 x 680 viewer, driven through the drag emulation as the shell
// drives it.
class NavigationTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    LoadCube();
  }
  void Click(TMouseButton button, int32_t x, int32_t y) {
    tracker_.ButtonDown(button, x, y, true);
    tracker_.ButtonUp(button, x, y, true);
  }
  // The settings window's DilationRate, as the viewer passes it.
  float dilationRate_ = 0.3f;
  TNavigationEvents navigation_{dilationRate_};
  std::vector<std::string> errors_;
  TDragTracker tracker_{navigation_, [this](const std::string& e) { errors_.push_back(e); }};
};

TEST_F(NavigationTest, FirstClickTurnsByTheWholeOffsetThenZoomsIn) {
  const TAffineMatrix loaded = ModelMatrix;
  const int repaints = surface_.RepaintCount();
  Click(kLeft, 450, 340);
  EXPECT_TRUE(errors_.empty());
  // 360 / 900 * (0 - 340) = -136 degrees about x, 360 / 680 * 450 (about 238) about y; the
  // move and leave at the same point turn by nothing.
  EXPECT_EQ(Entries(ModelMatrix), TurnedBy(loaded, -136, static_cast<float>(360.0L / 680 * 450)));
  EXPECT_EQ(ZoomScale, static_cast<float>(476 * static_cast<Extended>(0.3f) + 476));
  EXPECT_NEAR(ZoomScale / FitScale, 1.3, 1e-6);
  EXPECT_EQ(ZoomRatio, 1.0f);  // as it was at the start of the drop
  EXPECT_EQ(LastX, 450);
  EXPECT_EQ(LastY, 340);
  EXPECT_EQ(surface_.RepaintCount() - repaints, 4);  // enter, move, leave, drop
}

TEST_F(NavigationTest, HalfRateRightThenLeftClickCountsStepsByTheRatio) {
  dilationRate_ = 0.5f;
  const TAffineMatrix loaded = ModelMatrix;
  Click(kRight, 100, 50);
  EXPECT_EQ(LastX, 100);
  EXPECT_EQ(LastY, 50);
  EXPECT_EQ(ZoomScale, 238.0f);
  EXPECT_EQ(ZoomRatio, 1.0f);

  Click(kLeft, 100, 50);  // at ratio 1 the press is where the release was: no turn
  EXPECT_EQ(Entries(ModelMatrix), Entries(loaded));
  EXPECT_EQ(ZoomRatio, 0.5f);
  EXPECT_EQ(LastX, 50);
  EXPECT_EQ(LastY, 25);
  EXPECT_EQ(ZoomScale, 357.0f);  // 0.75 of the fitted scale

  tracker_.ButtonDown(kLeft, 100, 50, true);  // counts as (50, 25): again no turn
  EXPECT_EQ(Entries(ModelMatrix), Entries(loaded));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(NavigationTest, RightReleaseDuringALeftDragZoomsIn) {
  tracker_.ButtonDown(kLeft, 200, 200, true);
  tracker_.PointerMove(210, 200, true);
  tracker_.ButtonUp(kRight, 210, 200, true);
  const float zoomedIn = static_cast<float>(476 * static_cast<Extended>(0.3f) + 476);
  EXPECT_EQ(ZoomScale, zoomedIn);
  const TAffineMatrix afterDrag = ModelMatrix;
  // The later left release over the canvas only records and redraws.
  tracker_.ButtonUp(kLeft, 210, 200, true);
  EXPECT_EQ(ZoomScale, zoomedIn);
  EXPECT_EQ(Entries(ModelMatrix), Entries(afterDrag));
  EXPECT_EQ(ZoomRatio, static_cast<float>(static_cast<Extended>(zoomedIn) / 476));
  EXPECT_EQ(LastX, static_cast<int32_t>(std::floor(210 * static_cast<Extended>(ZoomRatio))));
  EXPECT_EQ(LastY, static_cast<int32_t>(std::floor(200 * static_cast<Extended>(ZoomRatio))));
}

TEST_F(NavigationTest, ReleaseOutsideOrEscapeZoomsNothing) {
  tracker_.ButtonDown(kLeft, 100, 100, true);
  tracker_.PointerMove(-5, 100, false);
  tracker_.ButtonUp(kLeft, -5, 100, false);
  EXPECT_EQ(ZoomScale, 476.0f);

  tracker_.ButtonDown(kLeft, 120, 100, true);
  tracker_.Escape();
  EXPECT_EQ(ZoomScale, 476.0f);
  tracker_.ButtonUp(kLeft, 120, 100, true);  // after Escape: a plain left release
  EXPECT_EQ(ZoomScale, 476.0f);
  EXPECT_EQ(LastX, 120);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(NavigationTest, ZoomRatesOfOneOrMoreAndNegativeRates) {
  struct Case {
    const char* name;
    float rate;
    bool click;  // a left click (drop) rather than a release of `button`
    TMouseButton button;
    float zoomAfter;
  };
  const Case cases[] = {
      {"rate 2, right release: fixed 0.1", 2, false, kRight, 0.1f},
      {"rate 2, middle release: fixed 0.1", 2, false, kMiddle, 0.1f},
      {"rate 1, right release: fixed 0.1", 1, false, kRight, 0.1f},
      {"rate 2, drop: times 3", 2, true, kLeft, 1428},
      {"rate -0.5, right release: times 1.5", -0.5f, false, kRight, 714},
      {"rate -0.5, drop: times 0.5", -0.5f, true, kLeft, 238},
      {"left release outside a drag: no zoom", 0.3f, false, kLeft, 476},
  };
  for (const Case& c : cases) {
    ZoomScale = FitScale = 476;
    dilationRate_ = c.rate;
    if (c.click) {
      Click(kLeft, 300, 300);
    } else {
      tracker_.ButtonUp(c.button, 300, 300, true);
    }
    EXPECT_EQ(ZoomScale, c.zoomAfter) << c.name;
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(NavigationTest, HorizontalThumbPansByStepsAndBackRestoresPicture) {
  const std::vector<TColor> loaded = Canvas().Pixels();
  const float x4[] = {-3, -7, -10};
  const int32_t positions[] = {3, 7, 10};
  for (int i = 0; i < 3; ++i) {
    ScrollBar1Change(positions[i]);
    EXPECT_EQ(ModelMatrix[3], x4[i]) << positions[i];
  }
  EXPECT_EQ(LastScrollX, 10);
  ScrollBar1Change(0);
  EXPECT_EQ(ModelMatrix[3], 0.0f);
  EXPECT_TRUE(Canvas().Pixels() == loaded);
}

TEST_F(NavigationTest, VerticalThumbDownMovesThePictureUp) {
  const std::vector<int32_t> loaded = ProjectedValues();
  ScrollBar2Change(1);
  EXPECT_EQ(ModelMatrix[7], 1.0f);
  EXPECT_EQ(LastScrollY, 1);
  for (int v = 0; v < 8; ++v) {
    EXPECT_NEAR(ProjectedValues()[3 * v + 1], loaded[3 * v + 1] - 476, 1) << v;
    EXPECT_EQ(ProjectedValues()[3 * v], loaded[3 * v]) << v;
  }
}

TEST_F(NavigationTest, PanThenHalfTurnPutsTheModelOnTheOtherSide) {
  ScrollBar1Change(100);
  EXPECT_EQ(ModelMatrix[3], -100.0f);
  tracker_.ButtonUp(kLeft, 100, 300, true);  // records (100, 300) without zooming
  tracker_.ButtonDown(kLeft, 100, 300, true);
  tracker_.PointerMove(440, 300, true);  // 340 pixels: 180 degrees about y
  tracker_.Escape();
  EXPECT_NEAR(ModelMatrix[3], 100.0f, 1e-3);
  EXPECT_EQ(ZoomScale, 476.0f);
}

TEST_F(NavigationTest, MovingDownRightTurnsTheDarkSideAfterThePointer) {
  tracker_.ButtonUp(kLeft, 400, 300, true);
  const TAffineMatrix before = ModelMatrix;
  tracker_.ButtonDown(kLeft, 400, 300, true);
  tracker_.PointerMove(400, 310, true);  // 10 pixels down: -4 degrees about x
  EXPECT_EQ(Entries(ModelMatrix), TurnedBy(before, -4, 0));
  const TAffineMatrix down = ModelMatrix;
  tracker_.PointerMove(417, 310, true);  // 17 pixels right: 9 degrees about y
  EXPECT_EQ(Entries(ModelMatrix), TurnedBy(down, 0, 9));
  EXPECT_EQ(LastX, 417);
  EXPECT_EQ(LastY, 310);
}

TEST_F(NavigationTest, FaultsOfAZeroFitEndEachEventAndTheClickGoesOn) {
  ResetViewLayer();
  InitialOrientation();
  StoreCube();
  EXPECT_EQ(FaultOf([] { FitToWindow(0); }), kInvalidFloatingPointOperation);
  Click(kLeft, 10, 10);
  const std::string divide(kFloatingPointDivisionByZero);
  const std::string invalid(kInvalidFloatingPointOperation);
  EXPECT_EQ(errors_, (std::vector<std::string>{divide, divide, divide, invalid}));
  EXPECT_FALSE(tracker_.Dragging());
}

}  // namespace
