// Desktop mode (the --desktop profile) in the real windows under the offscreen platform: the
// viewer opens at once with the default settings and full OBJ reading, the pointer navigates
// as desktop viewers do, and W and H are the client size, so the picture is that of a
// window without a frame.

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/AffineMatrix.h"
#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "import/ObjReader.h"
#include "platform/Bitmap.h"
#include "shell/ChildProcess.h"
#include "shell/PaintBox.h"
#include "shell/PointerScript.h"
#include "shell/Settings.h"
#include "shell/ShellFixture.h"
#include "shell/ViewerProfile.h"
#include "view/ModelView.h"
#include "view/Navigation.h"
#include "view/View.h"

namespace {

class DesktopMode : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The profile is read as the windows are made, as at start-up.
    form1_.reset();
    form2_.reset();
    UseViewerProfile(DesktopProfile());
    form1_ = std::make_unique<TForm1>();
    form2_ = std::make_unique<TForm2>();
  }

  // Start-up in desktop mode, with the model named on the command line (or none).
  void StartWith(const std::optional<std::string>& model) {
    if (model) form2_->SetStartModel(*model);
    form1_->OpenViewerWithDefaults();
    ProcessEvents();
  }
};

TEST_F(DesktopMode, OpensTheViewerAtOnceWithTheDefaultSettingsAndFullReading) {
  const fs::path folder = MakeTestFolder();
  // Written as exporters write it: slash references, a comment and a continued line.
  WriteFile(folder / "exported.obj",
            "v 0 0 0\nv 1 0 0\nv 1 1 0 # corner\nv 0 1 0\nf 1/1/1 2/2/2 \\\n 3/3/3 4/4/4\n");
  StartWith((folder / "exported.obj").string());

  EXPECT_FALSE(form1_->isVisible()) << "the settings window never shows";
  EXPECT_TRUE(form2_->isVisible());
  EXPECT_EQ(seam_.OpenCount, 0);
  EXPECT_TRUE(seam_.Errors.empty()) << seam_.Errors.front().Text;
  EXPECT_EQ(ScaleFactor, 1.0f);
  EXPECT_EQ(DilationRate, 0.3f);
  EXPECT_EQ(MaxScroll, 2000);
  EXPECT_EQ(form2_->ScrollBar1->maximum(), 2000);
  EXPECT_EQ(form2_->ScrollBar2->maximum(), 2000);
  EXPECT_EQ(VertexCount, 4);
  EXPECT_EQ(EdgeCount, 4);
  fs::remove_all(folder);
}

// A desktop viewer shows the model's shape: it starts in hidden lines, so its loads keep faces.
TEST_F(DesktopMode, StartsInHiddenLines) {
  StartWith(ModelPath("cube.obj"));
  EXPECT_EQ(ModelView, TModelView::HiddenLines);
  EXPECT_TRUE(FacesKept);
  EXPECT_EQ(FaceCount, 12);
}

TEST_F(DesktopMode, WithoutAModelItAsksForOne) {
  seam_.OpenAnswers.push_back(ModelPath("cube.obj"));
  StartWith(std::nullopt);
  EXPECT_EQ(seam_.OpenCount, 1);
  EXPECT_EQ(VertexCount, 8);
  EXPECT_FALSE(form1_->isVisible());
  // Its dialog offers every model format, as Ctrl+O's does.
  ASSERT_EQ(seam_.OpenFilters.size(), 1u);
  EXPECT_EQ(seam_.OpenFilters[0].first(), "Models (*.obj *.stl *.ply)");
}

// The picture of a window with a frame in desktop mode is that of the command line's window
// of the client's size, which has no frame: fit and centre are the shown area's, in the
// hidden-line view desktop mode starts in.
TEST_F(DesktopMode, ThePictureIsThatOfTheClientSize) {
  StartWith(ModelPath("teapot.obj"));
  ASSERT_TRUE(seam_.Errors.empty());
  const QSize client = form2_->size();
  ASSERT_NE(form2_->frameGeometry().size(), client) << "a frame, or the case proves nothing";
  EXPECT_EQ(form2_->OuterWidth(), client.width());
  EXPECT_EQ(form2_->OuterHeight(), client.height());
  const TRasterCanvas shown = form2_->PaintBox1->Canvas();

  const fs::path folder = MakeTestFolder();
  const fs::path out = folder / "render.bmp";
  const TRun run = RunProject1({"--render", out.string(), "--full-obj", "--view", "hidden-lines",
                                "--width", std::to_string(client.width()), "--height",
                                std::to_string(client.height()), ModelPath("teapot.obj")},
                               folder);
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string bytes = ReadFile(out);
  TBitmap rendered;
  ASSERT_TRUE(DecodeBmp(std::vector<uint8_t>(bytes.begin(), bytes.end()), rendered));
  ASSERT_EQ(rendered.Width, shown.Width());
  ASSERT_EQ(rendered.Height, shown.Height());
  EXPECT_TRUE(rendered.Pixels == shown.Pixels());
  fs::remove_all(folder);
}

// -- navigation --------------------------------------------------------------------------------

enum class TZoom { None, In, Out };

struct TDesktopCase {
  const char* Name;
  std::vector<TInput> Inputs;
  std::vector<THandlerCall> Steps;
  bool Turns;  // whether the orientation changes
  TZoom Zoom;
};

void PrintTo(const TDesktopCase& c, std::ostream* out) {
  *out << c.Name;
}

// Start-drag distance: the platform's (10 pixels offscreen); the motions are chosen well
// below and above it.
const std::vector<TDesktopCase> kDesktopCases = {
    {"ClickZoomsInTurnsNothing",
     {{TAct::Press, Qt::LeftButton, 450, 340}, {TAct::Release, Qt::LeftButton, 450, 340}},
     {{TCall::Press, 450, 340},
      {TCall::DragOver, 450, 340},
      {TCall::DragOver, 450, 340},
      {TCall::DragOver, 450, 340},
      {TCall::Drop, 450, 340}},
     false,
     TZoom::In},
    {"ShortMotionIsAClick",
     {{TAct::Press, Qt::LeftButton, 200, 200},
      {TAct::Move, Qt::LeftButton, 203, 202},
      {TAct::Release, Qt::LeftButton, 203, 202}},
     {{TCall::Press, 200, 200},
      {TCall::DragOver, 200, 200},
      {TCall::DragOver, 200, 200},
      {TCall::DragOver, 203, 202},
      {TCall::DragOver, 203, 202},
      {TCall::Drop, 203, 202}},
     true,
     TZoom::In},
    {"DragTurnsZoomsNothing",
     {{TAct::Press, Qt::LeftButton, 200, 200},
      {TAct::Move, Qt::LeftButton, 230, 210},
      {TAct::Move, Qt::LeftButton, 290, 250},
      {TAct::Release, Qt::LeftButton, 290, 250}},
     {{TCall::Press, 200, 200},
      {TCall::DragOver, 200, 200},
      {TCall::DragOver, 200, 200},
      {TCall::DragOver, 230, 210},
      {TCall::DragOver, 290, 250},
      {TCall::DragOver, 290, 250}},
     true,
     TZoom::None},
    {"DragBackToThePress",
     {{TAct::Press, Qt::LeftButton, 300, 300},
      {TAct::Move, Qt::LeftButton, 340, 300},
      {TAct::Move, Qt::LeftButton, 300, 300},
      {TAct::Release, Qt::LeftButton, 300, 300}},
     {{TCall::Press, 300, 300},
      {TCall::DragOver, 300, 300},
      {TCall::DragOver, 300, 300},
      {TCall::DragOver, 340, 300},
      {TCall::DragOver, 300, 300},
      {TCall::DragOver, 300, 300}},
     true,
     TZoom::None},
    {"RightReleaseSameRule",
     {{TAct::Press, Qt::LeftButton, 100, 50},
      {TAct::Move, Qt::LeftButton, 160, 50},
      {TAct::Press, Qt::RightButton, 160, 50},
      {TAct::Release, Qt::RightButton, 160, 50},
      {TAct::Release, Qt::LeftButton, 160, 50}},
     {{TCall::Press, 100, 50},
      {TCall::DragOver, 100, 50},
      {TCall::DragOver, 100, 50},
      {TCall::DragOver, 160, 50},
      {TCall::DragOver, 160, 50},
      {TCall::MouseUpLeft, 160, 50}},
     true,
     TZoom::None},
    {"EscapeNoZoom",
     {{TAct::Press, Qt::LeftButton, 300, 250},
      {TAct::Move, Qt::LeftButton, 302, 251},
      {TAct::Escape, Qt::NoButton, 0, 0},
      {TAct::Release, Qt::LeftButton, 302, 251}},
     {{TCall::Press, 300, 250},
      {TCall::DragOver, 300, 250},
      {TCall::DragOver, 300, 250},
      {TCall::DragOver, 302, 251},
      {TCall::DragOver, 302, 251},
      {TCall::MouseUpLeft, 302, 251}},
     true,
     TZoom::None},
    {"RightMiddleZoomOut",
     {{TAct::Press, Qt::RightButton, 100, 50},
      {TAct::Release, Qt::RightButton, 100, 50},
      {TAct::Press, Qt::MiddleButton, 7, 9},
      {TAct::Release, Qt::MiddleButton, 7, 9}},
     {{TCall::MouseUpRight, 100, 50}, {TCall::MouseUpMiddle, 7, 9}},
     false,
     TZoom::Out},
    // The default program turns the second press by the offset from the last release.
    {"FarPressTurnsNothing",
     {{TAct::Press, Qt::RightButton, 20, 30},
      {TAct::Release, Qt::RightButton, 20, 30},
      {TAct::Press, Qt::LeftButton, 600, 500},
      {TAct::Release, Qt::LeftButton, 600, 500}},
     {{TCall::MouseUpRight, 20, 30},
      {TCall::Press, 600, 500},
      {TCall::DragOver, 600, 500},
      {TCall::DragOver, 600, 500},
      {TCall::DragOver, 600, 500},
      {TCall::Drop, 600, 500}},
     false,
     TZoom::None},  // out by the right click, in by the left one: 0.7 * 1.3
};

class DesktopNavigation : public DesktopMode, public ::testing::WithParamInterface<TDesktopCase> {};

bool SameMatrix(const TAffineMatrix& a, const TAffineMatrix& b) {
  return std::memcmp(a.M, b.M, sizeof a.M) == 0;
}

TEST_P(DesktopNavigation, TurnsZoomsAndPans) {
  const TDesktopCase& c = GetParam();
  StartWith(ModelPath("cube.obj"));
  // Panned first: the pan turns with the model and stays otherwise.
  form2_->ScrollBar1->setValue(40);
  form2_->ScrollBar2->setValue(25);
  const TAffineMatrix model = ModelMatrix;
  const float zoom = ZoomScale;
  const float ratio = ZoomRatio;
  const int32_t lastX = LastX;
  const int32_t lastY = LastY;

  TPointerScript script(*form2_);
  for (const TInput& input : c.Inputs) script.Send(input);
  const TAffineMatrix turned = ModelMatrix;
  const float zoomed = ZoomScale;
  EXPECT_FALSE(form2_->DragTracker().Dragging());
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  EXPECT_EQ(LastScrollX, 40);
  EXPECT_EQ(LastScrollY, 25);

  EXPECT_EQ(!SameMatrix(turned, model), c.Turns);
  switch (c.Zoom) {
    case TZoom::None:
      if (c.Inputs.front().Button == Qt::LeftButton) {
        EXPECT_EQ(zoomed, zoom);
      }
      break;
    case TZoom::In:
      EXPECT_EQ(zoomed, static_cast<float>(static_cast<long double>(zoom) * DilationRate + zoom));
      break;
    case TZoom::Out:
      EXPECT_LT(zoomed, zoom);
      break;
  }

  // The same through the handlers.
  ModelMatrix = model;
  ZoomScale = zoom;
  ZoomRatio = ratio;
  LastX = lastX;
  LastY = lastY;
  for (const THandlerCall& step : c.Steps) TPointerScript::Call(step);
  EXPECT_TRUE(SameMatrix(ModelMatrix, turned));
  EXPECT_EQ(ZoomScale, zoomed);
  EXPECT_TRUE(seam_.Errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DesktopNavigation, ::testing::ValuesIn(kDesktopCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// After a load, Home or a zoom, the first drag turns by its own motion only: the model never
// flips.
TEST_F(DesktopMode, TheFirstDragAfterALoadOrHomeTurnsByItsMotionOnly) {
  StartWith(ModelPath("cube.obj"));
  const TAffineMatrix loaded = ModelMatrix;
  TPaintBox* box = form2_->PaintBox1;
  const auto send = [box](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
                          QPointF at) {
    QMouseEvent event(type, at, at, box->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(box, &event);
  };
  for (int round = 0; round < 2; ++round) {
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {500, 400});
    EXPECT_TRUE(SameMatrix(ModelMatrix, loaded)) << "round " << round;
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {500, 401});
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {500, 401});
    // One pixel down: 360 / W degrees about x, nothing about y.
    TAffineMatrix expected = loaded;
    TAffineMatrix drag;
    SetIdentity(drag);
    RotateAboutX(drag, static_cast<float>(360.0L / form2_->width() * -1));
    RotateAboutY(drag, 0);
    ComposeMatrix(expected, drag);
    EXPECT_TRUE(SameMatrix(ModelMatrix, expected)) << "round " << round;
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    QApplication::sendEvent(form2_->Button1, &home);
    ProcessEvents();
  }
}

// Each load's view is a fresh load's, as a first start on that model.
TEST_F(DesktopMode, EachLoadStartsFromAFreshView) {
  StartWith(ModelPath("teapot.obj"));
  const TAffineMatrix first = ModelMatrix;
  const float fit = FitScale;
  TPaintBox* box = form2_->PaintBox1;
  for (const QPointF at : {QPointF(100, 100), QPointF(180, 140)}) {
    QMouseEvent event(at == QPointF(100, 100) ? QEvent::MouseButtonPress : QEvent::MouseMove, at,
                      at, box->mapToGlobal(at),
                      at == QPointF(100, 100) ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(box, &event);
  }
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(180, 140), QPointF(180, 140),
                      box->mapToGlobal(QPointF(180, 140)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(box, &release);
  form2_->ScrollBar1->setValue(9);
  ASSERT_FALSE(SameMatrix(ModelMatrix, first));
  ASSERT_EQ(ModelView, TModelView::HiddenLines) << "desktop mode starts in hidden lines";
  QKeyEvent nextView(QEvent::KeyPress, Qt::Key_V, Qt::NoModifier);
  QApplication::sendEvent(form2_->Button1, &nextView);
  ASSERT_NE(ModelView, TModelView::HiddenLines);

  QKeyEvent reload(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QApplication::sendEvent(form2_->Button1, &reload);
  ProcessEvents();
  EXPECT_TRUE(SameMatrix(ModelMatrix, first));
  EXPECT_EQ(FitScale, fit);
  EXPECT_EQ(ZoomScale, fit);
  EXPECT_EQ(ZoomRatio, 1.0f);
  EXPECT_EQ(form2_->ScrollBar1->value(), 0);
  EXPECT_EQ(LastScrollX, 0);
  EXPECT_EQ(ModelView, TModelView::HiddenLines) << "the view of a fresh start";
}

}  // namespace
