// The viewer beyond its specified handlers, driven by real key, wheel and drop events: each
// leaves the state the equivalent steps of the specified handlers leave, a later load starts
// from program start, and the caption names the model.

#include <gmock/gmock.h>
#include <png.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestFolder.h"
#include "geometry/AffineMatrix.h"
#include "geometry/FaceTable.h"
#include "geometry/ModelStore.h"
#include "platform/Bitmap.h"
#include "shell/FileName.h"
#include "shell/PaintBox.h"
#include "shell/Settings.h"
#include "shell/ShellFixture.h"
#include "shell/SvgReading.h"
#include "view/ModelView.h"
#include "view/Navigation.h"
#include "view/View.h"

namespace {

namespace fs = std::filesystem;

// Eight vertices and six quads. The vertex count tells the test models apart: 8 for this cube, 4
// for kRoof and 2 for what kBroken leaves in the store.
constexpr const char* kCube =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "f 1 2 3 4\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
// A different model: other bounds, so another fit.
constexpr const char* kRoof = "v -2 0 0\nv 2 0 0\nv 0 3 1\nv 0 1 -1\nf 1 2 3\nl 3 4 1\n";
// Fails at its third record, with two vertices stored.
constexpr const char* kBroken = "v 0 0 0\nv 4 1 0\nv 1 q 0\nf 1 2 3\n";

// Everything a view holds, the picture included.
struct TViewerState {
  // State() fills these fields by position from an initialiser list, so a field added or moved
  // here needs the same change there.
  TAffineMatrix Model;
  float Zoom, Fit, Ratio;
  int32_t PointerX, PointerY, ScrollX, ScrollY;
  // The bars' own positions are held beside ScrollX and ScrollY, which come from LastScrollX and
  // LastScrollY. A bar moved without a pan, or a pan that leaves its bar behind, therefore makes
  // two states unequal.
  int Bar1, Bar2;
  int32_t Vertices, Edges;
  std::vector<TColor> Pixels;

  // Equality is exact, with no tolerance for rounding: the matrix is compared byte by byte and the
  // scales with ==. Two ways to the same view count as equal when they end in the same floats and
  // the same pixels.
  bool operator==(const TViewerState& o) const {
    return std::memcmp(Model.M, o.Model.M, sizeof Model.M) == 0 && Zoom == o.Zoom && Fit == o.Fit &&
           Ratio == o.Ratio && PointerX == o.PointerX && PointerY == o.PointerY &&
           ScrollX == o.ScrollX && ScrollY == o.ScrollY && Bar1 == o.Bar1 && Bar2 == o.Bar2 &&
           Vertices == o.Vertices && Edges == o.Edges && Pixels == o.Pixels;
  }
};

// GoogleTest prints a state through this operator when a comparison fails. The picture is reduced
// to its number of non-white pixels and the edge count is left out, so two unequal states can
// print alike.
std::ostream& operator<<(std::ostream& out, const TViewerState& s) {
  out << "{zoom " << s.Zoom << ", fit " << s.Fit << ", ratio " << s.Ratio << ", last " << s.PointerX
      << "," << s.PointerY << ", scroll " << s.ScrollX << "," << s.ScrollY << ", bars " << s.Bar1
      << "," << s.Bar2 << ", " << s.Vertices << " vertices, model";
  for (float m : s.Model.M) out << " " << m;
  int drawn = 0;
  for (TColor p : s.Pixels) drawn += p != kWhite;
  return out << ", " << drawn << " drawn pixels}";
}

class ViewerCommands : public ShellTest {
 protected:
  // The base fixture is set up first. The three models are written before the test body runs, so a
  // test can open them by name through PathOf().
  void SetUp() override {
    ShellTest::SetUp();
    folder_ = NewTestFolder();
    Write("cube.obj", kCube);
    Write("roof.obj", kRoof);
    Write("broken.obj", kBroken);
  }
  void TearDown() override {
    fs::remove_all(folder_);
    ShellTest::TearDown();
  }

  // Binary mode keeps the bytes as given, which the file size expected in ModelFactsAndFullScreen
  // relies on. The temporary stream closes at the end of the statement, so the file is complete
  // before anything loads it.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  // Takes a snapshot of the program's globals, both scroll bars and the canvas. The pixels are
  // copied into the result, so later redraws do not change a state taken earlier.
  TViewerState State() const {
    return {ModelMatrix,
            ZoomScale,
            FitScale,
            ZoomRatio,
            LastX,
            LastY,
            LastScrollX,
            LastScrollY,
            form2_->ScrollBar1->value(),
            form2_->ScrollBar2->value(),
            VertexCount,
            EdgeCount,
            form2_->PaintBox1->Canvas().Pixels()};
  }

  // A key as the window system delivers it: to the focused control.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // With no active window Qt reports no focus widget. The form's own remembered focus child is
    // then used, and the form itself if it has none. A key that the target ignores is passed on by
    // Qt to its parent widgets.
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = form2_->focusWidget();
    if (target == nullptr) target = form2_.get();
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    ProcessEvents();
  }
  // The angle is in Qt's unit of an eighth of a degree: 120 is one notch of a common wheel, and a
  // positive value turns away from the user. The pointer is at a fixed place, different from the
  // clicks in the zoom test.
  void Wheel(int angle) {
    TPaintBox* box = form2_->PaintBox1;
    const QPointF at(200, 150);
    // The pixel delta is left null, so the angle is the one measure of movement the handler gets.
    QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
  }
  // Qt's convention is that button names the button that caused the event and held lists those
  // down after it. A press has its button in both, a release has it in button alone, and a move
  // has NoButton with the dragging button held.
  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPointF at) {
    TPaintBox* box = form2_->PaintBox1;
    QMouseEvent event(type, at, at, box->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(box, &event);
  }
  // Turns, pans and zooms: a view far from the fitted one.
  void Navigate() {
    // The drag runs 40 pixels right and 60 down, which turns the model. The bars then pan to 7 and
    // 3, and the right click changes the zoom.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {300, 200});
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {340, 260});
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {340, 260});
    form2_->ScrollBar1->setValue(7);
    form2_->ScrollBar2->setValue(3);
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {100, 50});
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {100, 50});
    // These guards make sure the view really moved; otherwise a test that expects Home or a reload
    // to restore it would pass without proof. A failed ASSERT here leaves Navigate() but not the
    // calling test.
    ASSERT_NE(LastScrollX, 0);
    ASSERT_NE(ZoomRatio, 1.0f);
  }
  // A drop from a file manager: enter, then the drop; true when the enter was accepted.
  bool Drop(const QList<QUrl>& urls) {
    // Both events just point at this object, so it has to outlive them. It does, since they are
    // delivered synchronously and data lives to the end of the method.
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(100, 100);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form2_.get(), &enter);
    const bool accepted = enter.isAccepted();
    // The drop is sent whatever the enter was answered, so a test that expects no load has tried
    // both events.
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form2_.get(), &drop);
    ProcessEvents();  // the load follows the drop
    return accepted;
  }
  // The text is UTF-8, so the dash in an expected caption is compared as its UTF-8 bytes.
  std::string Caption() const { return form2_->windowTitle().toStdString(); }

  // Holds the models from SetUp and whatever a test writes or exports. TearDown removes it with
  // its contents.
  fs::path folder_;
};

// -- zoom without a click ---------------------------------------------------------------------

enum class TStep { In, Out, None };

// One input, either wheel angles or a key, with the handler steps that must give the same state.
// Empty Steps mean that the input must change nothing.
struct TZoomCase {
  const char* Name;
  std::vector<int> Wheel;  // angles sent one after the other
  int Key;                 // or a key, when Wheel is empty
  Qt::KeyboardModifiers Modifiers;
  std::vector<TStep> Steps;  // the equivalent handler steps
};

class ViewerZoom : public ViewerCommands, public ::testing::WithParamInterface<TZoomCase> {};

// The input's result is recorded first. Then the start values are put back, the listed handlers
// are called directly, and the two states are compared, pixels included.
TEST_P(ViewerZoom, EqualsHandlerStepsOneAndThree) {
  const TZoomCase& c = GetParam();
  OpenViewerWith(PathOf("cube.obj"));
  // A right click first: the ratio is then out of date and LastX, LastY are set.
  Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {120, 80});
  Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {120, 80});
  const TViewerState start = State();

  if (c.Wheel.empty()) {
    Key(c.Key, c.Modifiers);
  } else {
    // Each angle is an event of its own, so parts of a notch have to add up across events. For 40,
    // 40, 30, 20, 40 the sum is 110 after three events and 130 after four, one notch; the last
    // leaves 50 over, so one step in is expected.
    for (int angle : c.Wheel) Wheel(angle);
  }
  const TViewerState after = State();

  // The same through the specified handlers: a drop (in) or a right release (out), with
  // their pointer steps undone.
  ModelMatrix = start.Model;
  // The steps below must begin from the same scale and ratio as the input did, because each zoom
  // builds on the values before it.
  ZoomScale = start.Zoom;
  ZoomRatio = start.Ratio;
  for (TStep step : c.Steps) {
    if (step == TStep::In) PaintBox1DragDrop(0, 0, DilationRate);
    if (step == TStep::Out) PaintBox1MouseUp(TMouseButton::Right, 0, 0, DilationRate);
    // The handlers are called with pointer position 0, 0. Restoring inside the loop gives the
    // second step of TwoNotchesAtOnce the same starting pointer as the first.
    LastX = start.PointerX;
    LastY = start.PointerY;
  }
  // Without a step no handler has run since the globals were put back, so the picture has to be
  // drawn from them here before State() reads it.
  if (c.Steps.empty()) Redraw();
  EXPECT_EQ(after, State());
  // 120, 80 is the right click from before the input. The wheel events come at 200, 150 and must
  // not become the last pointer position.
  EXPECT_EQ(after.PointerX, 120);
  EXPECT_EQ(after.PointerY, 80);
  // Works in both directions: a row without steps must leave the start state untouched, and a row
  // with steps must change it.
  EXPECT_EQ(c.Steps.empty(), after == start);
  EXPECT_TRUE(seam_.Errors.empty());
}

// Wheel rows carry key 0, which is not sent because their Wheel list is not empty. BackAndForth
// cancels 60 against -60, so the following -120 is worth one step out.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ViewerZoom,
    ::testing::Values(TZoomCase{"WheelAway", {120}, 0, {}, {TStep::In}},
                      TZoomCase{"WheelTowards", {-120}, 0, {}, {TStep::Out}},
                      TZoomCase{"TwoNotchesAtOnce", {240}, 0, {}, {TStep::In, TStep::In}},
                      TZoomCase{"TouchpadStepsAddUp", {40, 40, 30, 20, 40}, 0, {}, {TStep::In}},
                      TZoomCase{"LessThanANotch", {100}, 0, {}, {}},
                      TZoomCase{"BackAndForth", {60, -60, -120}, 0, {}, {TStep::Out}},
                      TZoomCase{"Plus", {}, Qt::Key_Plus, Qt::ShiftModifier, {TStep::In}},
                      TZoomCase{"Equals", {}, Qt::Key_Equal, Qt::NoModifier, {TStep::In}},
                      TZoomCase{"KeypadPlus", {}, Qt::Key_Plus, Qt::KeypadModifier, {TStep::In}},
                      TZoomCase{"Minus", {}, Qt::Key_Minus, Qt::NoModifier, {TStep::Out}},
                      TZoomCase{
                          "CtrlMinusIsNotABinding", {}, Qt::Key_Minus, Qt::ControlModifier, {}}),
    [](const auto& row) { return std::string(row.param.Name); });

// The left press without a release keeps a drag in progress while the wheel and the plus key
// arrive. The same inputs zoom in when no drag is under way, as the ViewerZoom rows show.
TEST_F(ViewerCommands, WheelAndKeysDuringADragLeaveTheZoom) {
  OpenViewerWith(PathOf("cube.obj"));
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {300, 200});
  const float zoom = ZoomScale;
  Wheel(120);
  Key(Qt::Key_Plus);
  EXPECT_EQ(ZoomScale, zoom);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {300, 200});
}

// -- keys and the keyboard focus ---------------------------------------------------------------

// What a key did, read from the state it leaves.
enum class TKeyEffect {
  // The order matters: the three effects of a bar's own keys stand before ZoomedIn, and KeyFocus
  // uses >= ZoomedIn to pick the keys that a bar must leave alone. A new effect on a bar belongs
  // before ZoomedIn.
  BarStepped,
  BarToMaximum,
  BarToZero,
  ZoomedIn,
  ZoomedOut,
  FittedView,
  HelpShown,
  OpenDialog,
  ExportDialog
};

// One key pressed with a chosen control focused, and the effect it must have there.
struct TFocusCase {
  const char* Name;
  int Focus;  // 0: the "Save" button (the window's default control), 1 and 2: the bars
  int Key;
  Qt::KeyboardModifiers Modifiers;
  TKeyEffect Effect;
};

// GoogleTest finds this overload by the argument's namespace and prints the row's name instead of
// its raw bytes.
void PrintTo(const TFocusCase& c, std::ostream* out) {
  *out << c.Name;
}

class KeyFocus : public ViewerCommands, public ::testing::WithParamInterface<TFocusCase> {};

// A focused bar keeps its own keys (arrows, Page Up/Down, Home, End); every other binding acts
// whoever has the focus.
TEST_P(KeyFocus, ABarKeepsOnlyItsOwnKeys) {
  const TFocusCase& c = GetParam();
  OpenViewerWith(PathOf("cube.obj"));
  // The state right after loading is what the FittedView rows must return to. The state taken
  // after Navigate() is the base for the other comparisons.
  const TViewerState loaded = State();
  Navigate();  // turned, panned to 7 and 3, zoomed out
  // Indexed by the row's Focus. Entry 0 is null because the button is not a bar, and the checks
  // below use that null to tell the two apart.
  QScrollBar* bars[] = {nullptr, form2_->ScrollBar1, form2_->ScrollBar2};
  QWidget* focus = c.Focus == 0 ? static_cast<QWidget*>(form2_->Button1) : bars[c.Focus];
  focus->setFocus();
  ProcessEvents();
  // Key() sends to whichever widget has the focus, so without this check a focus that failed to
  // move would test the wrong control.
  ASSERT_EQ(QApplication::focusWidget(), focus);
  const TViewerState before = State();

  Key(c.Key, c.Modifiers);
  const TViewerState after = State();
  QScrollBar* bar = bars[c.Focus];
  switch (c.Effect) {
    case TKeyEffect::BarStepped:
    case TKeyEffect::BarToMaximum:
    case TKeyEffect::BarToZero: {
      // A row that expects a bar effect with the button focused is a mistake in the table; this
      // stops the test before the null bar is used.
      ASSERT_NE(bar, nullptr);
      const int was = bar == form2_->ScrollBar1 ? before.Bar1 : before.Bar2;
      // Home gives 0 and End the maximum; the other keys move by one. After Navigate() bar 1
      // stands at 7 and bar 2 at 3, so Left on bar 1 expects 6, Page Down on it 8, and Page Up on
      // bar 2 expects 2.
      const int expected = c.Effect == TKeyEffect::BarToZero      ? 0
                           : c.Effect == TKeyEffect::BarToMaximum ? bar->maximum()
                           : c.Key == Qt::Key_Up || c.Key == Qt::Key_Left || c.Key == Qt::Key_PageUp
                               ? was - 1
                               : was + 1;
      EXPECT_EQ(bar->value(), expected);
      // The bar's value alone would not show that the picture moved with it, so the pan recorded
      // by the program must have reached the same number.
      EXPECT_EQ(bar == form2_->ScrollBar1 ? LastScrollX : LastScrollY, expected) << "it panned";
      EXPECT_EQ(after.Zoom, before.Zoom);
      break;
    }
    case TKeyEffect::ZoomedIn:
      EXPECT_GT(after.Zoom, before.Zoom);
      break;
    case TKeyEffect::ZoomedOut:
      EXPECT_LT(after.Zoom, before.Zoom);
      break;
    case TKeyEffect::FittedView:
      EXPECT_EQ(after, loaded);
      break;
    case TKeyEffect::HelpShown:
      EXPECT_EQ(seam_.Informations.size(), 1u);
      break;
    case TKeyEffect::OpenDialog:
      // The first dialog belongs to OpenViewerWith(), so the one opened by Ctrl+O is the second.
      EXPECT_EQ(seam_.OpenCount, 2);
      break;
    case TKeyEffect::ExportDialog:
      EXPECT_EQ(seam_.ExportCount, 1);
      break;
  }
  // FittedView is left out because it rightly moves the bars back to where the load put them. With
  // the button focused there is no bar to check.
  if (c.Effect != TKeyEffect::FittedView && bar != nullptr && c.Effect >= TKeyEffect::ZoomedIn) {
    EXPECT_EQ(bar->value(), bar == form2_->ScrollBar1 ? before.Bar1 : before.Bar2)
        << "the bar did not take a key that is not its own";
  }
  EXPECT_TRUE(seam_.Errors.empty());
}

// BarHome and HomeOnTheButton send the same key: a focused bar goes to 0 and keeps the zoom, while
// from the button the whole view returns to the fitted one.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyFocus,
    ::testing::Values(
        TFocusCase{"BarRight", 1, Qt::Key_Right, {}, TKeyEffect::BarStepped},
        TFocusCase{"BarLeft", 1, Qt::Key_Left, {}, TKeyEffect::BarStepped},
        TFocusCase{"VerticalBarDown", 2, Qt::Key_Down, {}, TKeyEffect::BarStepped},
        TFocusCase{"VerticalBarPageUp", 2, Qt::Key_PageUp, {}, TKeyEffect::BarStepped},
        TFocusCase{"BarPageDown", 1, Qt::Key_PageDown, {}, TKeyEffect::BarStepped},
        TFocusCase{"BarHome", 1, Qt::Key_Home, {}, TKeyEffect::BarToZero},
        TFocusCase{"VerticalBarEnd", 2, Qt::Key_End, {}, TKeyEffect::BarToMaximum},
        TFocusCase{"PlusOnABar", 1, Qt::Key_Plus, {}, TKeyEffect::ZoomedIn},
        TFocusCase{"MinusOnTheVerticalBar", 2, Qt::Key_Minus, {}, TKeyEffect::ZoomedOut},
        TFocusCase{"F1OnABar", 1, Qt::Key_F1, {}, TKeyEffect::HelpShown},
        TFocusCase{"CtrlOOnABar", 2, Qt::Key_O, Qt::ControlModifier, TKeyEffect::OpenDialog},
        TFocusCase{"CtrlEOnABar", 1, Qt::Key_E, Qt::ControlModifier, TKeyEffect::ExportDialog},
        TFocusCase{"F5OnABar", 1, Qt::Key_F5, {}, TKeyEffect::FittedView},
        TFocusCase{"HomeOnTheButton", 0, Qt::Key_Home, {}, TKeyEffect::FittedView},
        TFocusCase{"PlusOnTheButton", 0, Qt::Key_Plus, {}, TKeyEffect::ZoomedIn}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(ViewerCommands, QuitActsOnAFocusedBar) {
  OpenViewerWith(PathOf("cube.obj"));
  form2_->ScrollBar2->setFocus();
  ProcessEvents();
  Key(Qt::Key_Q, Qt::ControlModifier);
  // The end of the program is read from a flag, so the test process itself goes on.
  EXPECT_TRUE(ApplicationEndRequested);
}

// Both bars are tried in turn, since each must give up the focus when the picture is clicked.
TEST_F(ViewerCommands, AClickOnThePictureTakesTheFocusBackFromABar) {
  OpenViewerWith(PathOf("cube.obj"));
  for (QScrollBar* bar : {form2_->ScrollBar1, form2_->ScrollBar2}) {
    bar->setFocus();
    ProcessEvents();
    ASSERT_EQ(QApplication::focusWidget(), bar);
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {200, 100});
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {200, 100});
    // The focus goes to the "Save" button, the window's default control, and not to the picture
    // itself.
    EXPECT_EQ(QApplication::focusWidget(), form2_->Button1);
    // Home is the window's again: the fitted view, not the bar's first position.
    form2_->ScrollBar1->setValue(4);
    Key(Qt::Key_Home);
    EXPECT_EQ(LastScrollX, 0);
    // The right click changed the zoom, so this is what shows that the window handled Home. A
    // scroll bar's own Home would set its position to 0 and leave the scale.
    EXPECT_EQ(ZoomScale, FitScale);
  }
}

// -- Home, F5 and later loads ------------------------------------------------------------------

TEST_F(ViewerCommands, HomeAndReloadGiveTheViewOfAFreshLoad) {
  OpenViewerWith(PathOf("cube.obj"));
  const TViewerState loaded = State();
  Navigate();
  Key(Qt::Key_Home);
  EXPECT_EQ(State(), loaded) << "Home";
  EXPECT_EQ(seam_.OpenCount, 1) << "Home reads no file";

  Navigate();
  Key(Qt::Key_F5);
  EXPECT_EQ(State(), loaded) << "F5";
  EXPECT_TRUE(seam_.Errors.empty());

  // After a resize both fit the window as it is now.
  form2_->resize(form2_->width() - 200, form2_->height() - 100);
  // The resize has to be handled before the view is moved, so that Home and F5 both meet the new
  // window size.
  ProcessEvents();
  Navigate();
  Key(Qt::Key_Home);
  // No earlier state exists for this window size, so Home's result serves as the reference for F5.
  // The last check, that the fit differs from the first load's, rules out that both went back to
  // the old size.
  const TViewerState home = State();
  Navigate();
  Key(Qt::Key_F5);
  EXPECT_EQ(State(), home);
  EXPECT_NE(home.Fit, loaded.Fit);
}

// V steps through the views on the model as it is shown: a model read without faces is read
// again for them, keeping the turn, zoom and pan; the fourth V is the see-through picture again.
TEST_F(ViewerCommands, VStepsThroughTheViewsKeepingTheView) {
  OpenViewerWith(PathOf("cube.obj"));
  // A turn and a zoom in, the model still on the picture.
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {300, 200});
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {330, 230});
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {330, 230});
  const TViewerState seeThrough = State();
  // At least one pixel must not be white. A model turned out of the picture would leave blank
  // pictures, and comparing those would say nothing about the views.
  ASSERT_NE(std::count(seeThrough.Pixels.begin(), seeThrough.Pixels.end(), kWhite),
            static_cast<std::ptrdiff_t>(seeThrough.Pixels.size()));
  EXPECT_FALSE(FacesKept) << "a see-through load keeps no faces";
  std::vector<std::vector<TColor>> pictures;
  for (TModelView expected : {TModelView::HiddenLines, TModelView::Shaded, TModelView::ShadedEdges,
                              TModelView::SeeThrough}) {
    Key(Qt::Key_V);
    EXPECT_EQ(ModelView, expected);
    TViewerState now = State();
    pictures.push_back(now.Pixels);
    // The views are meant to differ in their pixels, so the reference picture is put in before the
    // comparison. Everything else in the state must then match exactly.
    now.Pixels = seeThrough.Pixels;
    EXPECT_EQ(now, seeThrough) << "the turn, zoom and pan stay";
  }
  // The faces read for the first V stay in the store even though the view is see-through again.
  EXPECT_TRUE(FacesKept);
  EXPECT_EQ(seam_.OpenCount, 1) << "the file was read again, not asked for";
  EXPECT_TRUE(seam_.Errors.empty());
  // The pictures are in the order of the loop: hidden lines, shaded, shaded with edges,
  // see-through. Each must differ from the one before, and the last must equal the starting
  // picture pixel for pixel.
  EXPECT_NE(pictures[0], seeThrough.Pixels);
  EXPECT_NE(pictures[1], pictures[0]);
  EXPECT_NE(pictures[2], pictures[1]);
  EXPECT_EQ(pictures[3], seeThrough.Pixels);
}

// The roof's state as a first load is the reference. The cube is loaded and navigated in between,
// so anything left over from the cube or its view would show in the final comparison.
TEST_F(ViewerCommands, ALaterLoadFromATurnedPannedViewEqualsAFirstLoad) {
  OpenViewerWith(PathOf("roof.obj"));
  const TViewerState roofFirst = State();
  ASSERT_EQ(roofFirst.Vertices, 4);
  const std::string caption = Caption();

  // OpenAnswers holds the file the next open dialog returns; std::nullopt stands for a cancel. It
  // has to be filled before the key that opens the dialog.
  seam_.OpenAnswers.push_back(PathOf("cube.obj"));
  Key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(VertexCount, 8);
  Navigate();
  seam_.OpenAnswers.push_back(PathOf("roof.obj"));
  Key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(State(), roofFirst);
  EXPECT_EQ(Caption(), caption);
  // One dialog from OpenViewerWith() and one for each Ctrl+O.
  EXPECT_EQ(seam_.OpenCount, 3);
  EXPECT_TRUE(seam_.Errors.empty());
}

TEST_F(ViewerCommands, AFailedLaterLoadLeavesWhatAFailedFirstLoadLeaves) {
  OpenViewerWith(PathOf("broken.obj"));
  ASSERT_EQ(seam_.Errors.size(), 1u);
  const TViewerState failedFirst = State();
  // The two good vertices before the failing record stay in the store, so a failed load is not an
  // empty one.
  EXPECT_EQ(failedFirst.Vertices, 2);

  seam_.OpenAnswers.push_back(PathOf("cube.obj"));
  Key(Qt::Key_O, Qt::ControlModifier);
  // The cube is loaded and moved before the second failure. The failed load must therefore also
  // replace the old model's counts, view and picture, not just report the error.
  Navigate();
  seam_.OpenAnswers.push_back(PathOf("broken.obj"));
  Key(Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(seam_.Errors.size(), 2u);
  EXPECT_EQ(seam_.Errors[1].Text, seam_.Errors[0].Text);
  EXPECT_EQ(State(), failedFirst);
}

TEST_F(ViewerCommands, OpenWorksAfterACancelledFirstDialogAndCancelKeepsTheModel) {
  OpenViewerWith(std::nullopt);
  EXPECT_EQ(Caption(), "OBJ Wireframe Viewer");
  seam_.OpenAnswers.push_back(PathOf("cube.obj"));
  Key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(VertexCount, 8);
  EXPECT_EQ(Caption(), "cube.obj \u2014 OBJ Wireframe Viewer");

  Navigate();
  const TViewerState before = State();
  // Here a cancel comes with a model loaded and a moved view; both must come through unchanged,
  // along with the caption.
  seam_.OpenAnswers.push_back(std::nullopt);
  Key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(seam_.OpenCount, 3);
  EXPECT_EQ(form2_->OpenDialog1->directory().absolutePath().toStdString(), folder_.string())
      << "the dialog opened in the model's folder";
  EXPECT_EQ(State(), before);
  EXPECT_EQ(Caption(), "cube.obj \u2014 OBJ Wireframe Viewer");
}

TEST_F(ViewerCommands, CtrlOOffersTheCurrentModelNeverANameTypedBefore) {
  // A name typed into the first dialog, then cancelled.
  seam_.WhileOpenDialogOpen = [](QFileDialog& dialog) {
    FileNameField(dialog)->setText(QStringLiteral("typed-then-cancelled.obj"));
  };
  OpenViewerWith(std::nullopt);
  // The hook is cleared so that the next dialog shows the name the program offers and not one
  // typed by the test.
  seam_.WhileOpenDialogOpen = nullptr;
  Key(Qt::Key_O, Qt::ControlModifier);
  // OpenNames has one entry for each dialog: index 0 is the cancelled first one, index 1 this
  // Ctrl+O.
  ASSERT_EQ(seam_.OpenNames.size(), 2u);
  EXPECT_EQ(seam_.OpenNames[1], "") << "no model yet: an empty name";

  // A model from another folder by the dialog, then one dropped from folder_.
  const fs::path other = folder_ / "other";
  fs::create_directories(other);
  // The last dialog will have been used in this folder while the dropped model comes from folder_.
  // The name and folder offered afterwards thus show that the dialog follows the current model and
  // not its own last use.
  std::ofstream(other / "elsewhere.obj") << kCube;
  seam_.OpenAnswers.push_back((other / "elsewhere.obj").string());
  Key(Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(VertexCount, 8);
  ASSERT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(PathOf("roof.obj")))}));
  ASSERT_EQ(form2_->ModelPath(), PathOf("roof.obj"));
  Key(Qt::Key_O, Qt::ControlModifier);
  // The drop opens no dialog, so the fourth entry is the Ctrl+O that follows it.
  ASSERT_EQ(seam_.OpenNames.size(), 4u);
  EXPECT_EQ(seam_.OpenNames[3], "roof.obj");
  EXPECT_EQ(seam_.OpenFolders[3], folder_.string());

  // A model whose file went away since it was read is still the name offered.
  seam_.OpenAnswers.push_back(PathOf("broken.obj"));
  Key(Qt::Key_O, Qt::ControlModifier);
  // The file is removed after its load was tried and before the dialog opens again, so the offered
  // name cannot depend on the file still being there.
  fs::remove(folder_ / "broken.obj");
  Key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(seam_.OpenNames.back(), "broken.obj");
  EXPECT_EQ(seam_.OpenFolders.back(), folder_.string());
}

// Saving points FileName at the picture. F5 must read from ModelPath() instead, or it would try to
// load the BMP as a model; the reload then sets FileName back to the model.
TEST_F(ViewerCommands, SaveTakesFileNameButCaptionAndReloadKeepTheModel) {
  OpenViewerWith(PathOf("roof.obj"));
  const TViewerState loaded = State();
  seam_.SaveAnswers.push_back(PathOf("picture.bmp"));
  form2_->Button1->click();
  ProcessEvents();
  EXPECT_EQ(FileName, PathOf("picture.bmp"));
  EXPECT_EQ(form2_->ModelPath(), PathOf("roof.obj"));
  EXPECT_EQ(Caption(), "roof.obj \u2014 OBJ Wireframe Viewer");

  Navigate();
  Key(Qt::Key_F5);
  // The streamed message is evaluated only when the check fails, so Errors[0] is not read from an
  // empty list.
  EXPECT_TRUE(seam_.Errors.empty()) << seam_.Errors[0].Text;
  EXPECT_EQ(State(), loaded);
  EXPECT_EQ(FileName, PathOf("roof.obj"));
}

// -- drops -------------------------------------------------------------------------------------

TEST_F(ViewerCommands, DropOfALocalObjFileLoadsItAndOtherDropsAreIgnored) {
  OpenViewerWith(PathOf("cube.obj"));
  // The view is moved first, so that a drop which wrongly reloaded the same cube would show up as
  // a changed state.
  Navigate();
  const TViewerState navigated = State();
  Write("notes.txt", "not a model");

  // The name ends in .obj, but the URL is not a local file, so the drop is refused.
  EXPECT_FALSE(Drop({QUrl(QStringLiteral("https://example.invalid/roof.obj"))}));
  EXPECT_FALSE(Drop({QUrl::fromLocalFile(QString::fromStdString(PathOf("notes.txt")))}));
  EXPECT_EQ(State(), navigated);
  EXPECT_EQ(form2_->ModelPath(), PathOf("cube.obj"));

  // Of several, the first local .obj (in any letter case).
  Write("ROOF.OBJ", kRoof);
  // The text file and the web address come first and are passed over. ROOF.OBJ is then taken
  // before cube.obj, which the vertex count of 4 instead of 8 confirms.
  EXPECT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(PathOf("notes.txt"))),
                    QUrl(QStringLiteral("https://example.invalid/cube.obj")),
                    QUrl::fromLocalFile(QString::fromStdString(PathOf("ROOF.OBJ"))),
                    QUrl::fromLocalFile(QString::fromStdString(PathOf("cube.obj")))}));
  EXPECT_EQ(form2_->ModelPath(), PathOf("ROOF.OBJ"));
  EXPECT_EQ(VertexCount, 4);
  EXPECT_EQ(LastScrollX, 0);
  EXPECT_EQ(form2_->ScrollBar1->value(), 0);
  EXPECT_EQ(Caption(), "ROOF.OBJ \u2014 OBJ Wireframe Viewer");
  EXPECT_TRUE(seam_.Errors.empty());
  // The one dialog is the first load's; a drop asks for nothing.
  EXPECT_EQ(seam_.OpenCount, 1);
}

TEST_F(ViewerCommands, ABoxBelongsToTheShownViewerWhenNoWindowOfOursIsActive) {
  OpenViewerWith(PathOf("cube.obj"));
  // Another program's window takes the activation, as a file manager does for a drop.
  {
    QWidget other;
    // Showing and activating another window takes the activation from the viewer. Its destruction
    // at the end of the block then leaves no active window, which the assertion below requires.
    other.show();
    other.activateWindow();
    ProcessEvents();
  }
  ProcessEvents();
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  EXPECT_EQ(MessageBoxOwner(), form2_.get());
  // A hidden viewer may not own a message box, so the owner becomes null.
  form2_->hide();
  EXPECT_EQ(MessageBoxOwner(), nullptr);
}

// -- STL and PLY -------------------------------------------------------------------------------

// A square of two triangles in three formats, its vertices in the same order in each.
const std::string kSquareObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n";
// STL repeats the corners of each facet, six in all here. Taking each new position once, in order
// of appearance, gives 0 0 0, 1 0 0, 0 1 0 and then 1 1 0 from the second facet: the four vertices
// of the OBJ text in the same order.
const std::string kSquareStl =
    "solid square\n"
    "facet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet\n"
    "facet normal 0 0 1 outer loop vertex 1 0 0 vertex 1 1 0 vertex 0 1 0 endloop endfacet\n"
    "endsolid square\n";
// PLY counts vertices from 0 and OBJ from 1, so "3 0 1 2" is the face "f 1 2 3" and "3 1 3 2" is
// "f 2 4 3". The leading 3 is the number of corners.
const std::string kSquarePly =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
    "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n3 1 3 2\n";

// The state of the OBJ square is the reference for both other formats. The view is moved before
// the reload and before the drop, so an equal state there comes from a new load and not from one
// that did nothing.
TEST_F(ViewerCommands, CtrlODropAndReloadOpenStlAndPlyAsTheSameObj) {
  Write("square.obj", kSquareObj);
  Write("square.stl", kSquareStl);
  Write("SQUARE.PLY", kSquarePly);
  OpenViewerWith(std::nullopt);
  seam_.OpenAnswers.push_back(PathOf("square.obj"));
  Key(Qt::Key_O, Qt::ControlModifier);
  const TViewerState square = State();
  ASSERT_EQ(square.Vertices, 4);

  seam_.OpenAnswers.push_back(PathOf("square.stl"));
  Key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(State(), square) << "Ctrl+O of the STL file";
  Navigate();
  Key(Qt::Key_F5);
  EXPECT_EQ(State(), square) << "F5 of the STL file";
  Navigate();
  EXPECT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(PathOf("notes.txt"))),
                    QUrl::fromLocalFile(QString::fromStdString(PathOf("SQUARE.PLY")))}));
  EXPECT_EQ(State(), square) << "drop of the PLY file";
  EXPECT_EQ(Caption(), "SQUARE.PLY \u2014 OBJ Wireframe Viewer");
  EXPECT_TRUE(seam_.Errors.empty());

  // The first dialog offers OBJ files only; Ctrl+O every format, all of them first.
  const QStringList every = {"Models (*.obj *.stl *.ply)", "OBJ files (*.obj)", "STL files (*.stl)",
                             "PLY files (*.ply)"};
  // Three dialogs: the cancelled first one and two by Ctrl+O. The reload and the drop add none.
  ASSERT_EQ(seam_.OpenFilters.size(), 3u);
  EXPECT_EQ(seam_.OpenFilters[0], QStringList{"OBJ files (*.obj)"});
  EXPECT_EQ(seam_.OpenFilters[1], every);
  EXPECT_EQ(seam_.OpenFilters[2], every);
}

// The bad number is on the fourth line of the text. The message must give that line, the word that
// failed and the file's name without its folder.
TEST_F(ViewerCommands, AMalformedStlFileNamesFileAndLine) {
  Write("broken.stl", "solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 zero\n");
  OpenViewerWith(PathOf("broken.stl"));
  ASSERT_EQ(seam_.Errors.size(), 1u);
  EXPECT_EQ(seam_.Errors[0].Text,
            "broken.stl, line 4: 'zero' is not a valid floating point value.");
}

// -- export, help, quit ------------------------------------------------------------------------

bool DecodePng(const std::string& bytes, std::vector<TColor>& pixels, int& width) {
  // libpng's simplified reader needs a zeroed structure with its version set before the first
  // call. The first read call fills in the size; the pixel format is chosen between the two calls.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  image.format = PNG_FORMAT_BGRA;
  // One 32-bit value holds the four bytes of a pixel. The row stride of 0 passed below means rows
  // without padding, which matches this size.
  std::vector<uint32_t> bgra(image.width * image.height);
  if (!png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) return false;
  pixels.clear();
  // On a little-endian machine the bytes B, G, R, A read as 0xAARRGGBB, and the mask clears the
  // alpha. Opaque white, 0xFFFFFFFF, becomes 0x00FFFFFF.
  for (uint32_t p : bgra) pixels.push_back(p & 0x00FFFFFF);
  width = static_cast<int>(image.width);
  return true;
}

// A file that cannot be opened gives an empty string, so a missing export shows up as a failed
// decode in the caller.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ViewerCommands, ExportWritesThePictureOnTheScreenAsTheChosenType) {
  OpenViewerWith(PathOf("cube.obj"));
  Navigate();
  const TRasterCanvas& canvas = form2_->PaintBox1->Canvas();
  // A copy of the pixels, kept as the reference for every export below and for the last check that
  // exporting left the screen alone.
  const std::vector<TColor> screen = canvas.Pixels();

  seam_.ExportAnswers.push_back(PathOf("view.png"));
  Key(Qt::Key_E, Qt::ControlModifier);
  std::vector<TColor> png;
  int width = 0;
  ASSERT_TRUE(DecodePng(ReadAll(folder_ / "view.png"), png, width));
  EXPECT_EQ(width, canvas.Width());
  // Compared inside EXPECT_TRUE so that a failure does not print two whole pictures.
  EXPECT_TRUE(png == screen);

  seam_.ExportAnswers.push_back(PathOf("view.svg"));
  Key(Qt::Key_E, Qt::ControlModifier);
  const std::string svgText = ReadAll(folder_ / "view.svg");
  TSvgPicture svg;
  ASSERT_TRUE(ReadSvg(std::vector<uint8_t>(svgText.begin(), svgText.end()), svg));
  // The SVG holds line segments, not pixels. Drawing them in file order on a canvas of the same
  // size, with the same line drawing as the program's canvas, must give the screen again; the
  // order matters where segments of different colours cross.
  TRasterCanvas replay(svg.Width, svg.Height);
  for (const TDrawnSegment& s : svg.Segments) {
    replay.SetPenColor(s.Color);
    replay.MoveTo(s.X0, s.Y0);
    replay.LineTo(s.X1, s.Y1);
  }
  EXPECT_TRUE(replay.Pixels() == screen);

  seam_.ExportAnswers.push_back(PathOf("view.bmp"));
  Key(Qt::Key_E, Qt::ControlModifier);
  TBitmap bmp;
  const std::string bmpText = ReadAll(folder_ / "view.bmp");
  ASSERT_TRUE(DecodeBmp(std::vector<uint8_t>(bmpText.begin(), bmpText.end()), bmp));
  EXPECT_TRUE(bmp.Pixels == screen);
  EXPECT_TRUE(seam_.Errors.empty());

  // An unknown type is refused and writes nothing; a cancel writes nothing; none of it
  // touches FileName, which belongs to "Save".
  seam_.ExportAnswers.push_back(PathOf("view.jpg"));
  Key(Qt::Key_E, Qt::ControlModifier);
  ASSERT_EQ(seam_.Errors.size(), 1u);
  EXPECT_EQ(seam_.Errors[0].Text, "Cannot write a picture to " + PathOf("view.jpg") +
                                      ": unknown picture type .jpg (the types are .png, .svg "
                                      "and .bmp; BMP also for a name without an extension, '-' "
                                      "and devices)");
  seam_.ExportAnswers.push_back(std::nullopt);
  Key(Qt::Key_E, Qt::ControlModifier);
  // Five dialogs: PNG, SVG, BMP, the refused JPG and the cancelled one.
  EXPECT_EQ(seam_.ExportCount, 5);
  EXPECT_FALSE(fs::exists(folder_ / "view.jpg"));
  EXPECT_EQ(FileName, PathOf("cube.obj"));
  EXPECT_EQ(State().Pixels, screen);
}

// The window resized while the export dialog is open draws a new picture; the file is the
// picture Ctrl+E was pressed on, in every type: the SVG's segments are that picture's too.
TEST_F(ViewerCommands, ExportAfterAResizeInTheDialogWritesThePictureAskedFor) {
  OpenViewerWith(PathOf("cube.obj"));
  // Runs while the export dialog is open, once for each file name, so the window shrinks by
  // another 120 x 60 each time.
  seam_.WhileExportDialogOpen = [&] {
    form2_->resize(form2_->width() - 120, form2_->height() - 60);
    ProcessEvents();
  };
  for (const char* name : {"asked.svg", "asked.png"}) {
    // A copy of the whole canvas and not a reference, because the resize in the dialog redraws the
    // live one before the file is compared.
    const TRasterCanvas asked = form2_->PaintBox1->Canvas();
    ASSERT_TRUE(std::any_of(asked.Pixels().begin(), asked.Pixels().end(),
                            [](TColor pixel) { return pixel != kWhite; }));
    seam_.ExportAnswers.push_back(PathOf(name));
    Key(Qt::Key_E, Qt::ControlModifier);
    // Without a changed picture on the screen, a file with the right pixels would not show which
    // of the two pictures was written.
    ASSERT_NE(form2_->PaintBox1->Canvas().Pixels(), asked.Pixels()) << "the resize redrew";
    const std::string text = ReadAll(folder_ / name);
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    std::vector<TColor> written;
    int width = 0;
    if (std::string_view(name).ends_with(".svg")) {
      TSvgPicture svg;
      ASSERT_TRUE(ReadSvg(bytes, svg));
      TRasterCanvas replay(svg.Width, svg.Height);
      for (const TDrawnSegment& s : svg.Segments) {
        replay.SetPenColor(s.Color);
        replay.MoveTo(s.X0, s.Y0);
        replay.LineTo(s.X1, s.Y1);
      }
      written = replay.Pixels();
      width = svg.Width;
    } else {
      ASSERT_TRUE(DecodePng(text, written, width));
    }
    // The width is checked apart from the pixels, since a flat pixel list does not show how its
    // rows are divided.
    EXPECT_EQ(width, asked.Width()) << name;
    EXPECT_TRUE(written == asked.Pixels()) << name;
  }
  EXPECT_TRUE(seam_.Errors.empty());
}

TEST_F(ViewerCommands, HelpListsTheBindings) {
  OpenViewerWith(PathOf("cube.obj"));
  Key(Qt::Key_F1);
  ASSERT_EQ(seam_.Informations.size(), 1u);
  EXPECT_EQ(seam_.Informations[0].Title, "Mouse and keys");
  for (const char* binding : {"Ctrl+O", "F5", "Home", "Ctrl+E", "Wheel", "Drop", "Ctrl+Q",
                              "Page Down, Page Up", "Ctrl+I", "F11"}) {
    // Looks for the words anywhere in the help text, so the wording and order around them may
    // change freely.
    EXPECT_NE(seam_.Informations[0].Text.find(binding), std::string::npos) << binding;
  }
  EXPECT_FALSE(ApplicationEndRequested);
  EXPECT_TRUE(form2_->isVisible());
}

TEST_F(ViewerCommands, ModelFactsAndFullScreen) {
  OpenViewerWith(PathOf("roof.obj"));
  Key(Qt::Key_I, Qt::ControlModifier);
  ASSERT_EQ(seam_.Informations.size(), 1u);
  EXPECT_EQ(seam_.Informations[0].Title, "Model information");
  const std::string& facts = seam_.Informations[0].Text;
  const std::string figures = "File: " + PathOf("roof.obj") +
                              "\nSize: " + std::to_string(std::strlen(kRoof)) +
                              " bytes\nVertices: 4\nEdges: 5\nx: -2 to 2\ny: 0 to 3\nz: -1 to 1\n";
  // The fixed part is compared exactly. The load time changes from run to run, so the rest is
  // checked only for its form, one decimal place and nothing after the line.
  EXPECT_EQ(facts.substr(0, figures.size()), figures);
  EXPECT_THAT(facts.substr(figures.size()),
              ::testing::MatchesRegex("Load time: [0-9]+\\.[0-9] ms\n"));

  // A failed load tells what the store holds and the file as it is.
  seam_.OpenAnswers.push_back(PathOf("broken.obj"));
  Key(Qt::Key_O, Qt::ControlModifier);
  Key(Qt::Key_I, Qt::ControlModifier);
  ASSERT_EQ(seam_.Informations.size(), 2u);
  EXPECT_NE(seam_.Informations[1].Text.find("Vertices: 2\n"), std::string::npos);

  Key(Qt::Key_F11);
  EXPECT_TRUE(form2_->isFullScreen());
  Key(Qt::Key_F11);
  EXPECT_FALSE(form2_->isFullScreen());
  // Starting from a maximised window tells a return to the earlier state from a plain return to
  // the normal size, which the first pair of F11 presses cannot do.
  form2_->showMaximized();
  Key(Qt::Key_F11);
  Key(Qt::Key_F11);
  EXPECT_TRUE(form2_->isMaximized()) << "back to the state before";
}

class ViewerQuitKey : public ViewerCommands, public ::testing::WithParamInterface<int> {};

TEST_P(ViewerQuitKey, EndsTheProgramAsClosingTheViewerDoes) {
  OpenViewerWith(PathOf("cube.obj"));
  // The tables must exist before the key is sent, or finding them released afterwards would prove
  // nothing.
  ASSERT_TRUE(Vertices.HasStorage());
  Key(GetParam(), Qt::ControlModifier);
  EXPECT_TRUE(ApplicationEndRequested);
  EXPECT_FALSE(Vertices.HasStorage()) << "FormClose released the tables";
  EXPECT_FALSE(form2_->isVisible());
}

// The parameter is a bare key code, so the generator gives each row a readable name; GoogleTest
// needs these to be unique.
INSTANTIATE_TEST_SUITE_P(Keys, ViewerQuitKey, ::testing::Values(Qt::Key_Q, Qt::Key_W),
                         [](const auto& row) {
                           return row.param == Qt::Key_Q ? "CtrlQ" : "CtrlW";
                         });

}  // namespace
