// --turn AX,AY gives the picture of one drag with those angles after the load: the viewer
// turned by real pointer events is the reference for --render, --thumbnail and the windows.
// At an outer size of 360 x 375 a drag's angles come out whole: 30 pixels down turn the model
// by -30 degrees about x, 25 pixels right by 24 degrees about y.

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <string>
#include <vector>

#include "PngDecode.h"
#include "TestFolder.h"
#include "platform/Bitmap.h"
#include "shell/ChildProcess.h"
#include "shell/CommandLine.h"
#include "shell/LoadModel.h"
#include "shell/PaintBox.h"
#include "shell/ShellFixture.h"

namespace {

constexpr int kOuterWidth = 360;
constexpr int kOuterHeight = 375;
constexpr int kThumbnailSize = kOuterWidth - 14;  // its window is (N + 14) x (N + 29)
constexpr const char* kTurn = "-30,24";

enum class TTurned { Render, Thumbnail, Windows };

struct TTurnCase {
  const char* Name;
  TTurned By;
};

void PrintTo(const TTurnCase& c, std::ostream* os) {
  *os << c.Name;
}

class TurnOption : public ShellTest, public ::testing::WithParamInterface<TTurnCase> {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    folder_ = NewTestFolder();
  }
  void TearDown() override {
    ShellTest::TearDown();
    fs::remove_all(folder_);
  }

  // The viewer as the command line's picture sees it: no frame, the outer size above.
  void OpenViewer() {
    form2_->setWindowFlag(Qt::FramelessWindowHint);
    form1_->Edit4->setText(QString::number(kOuterWidth));
    form1_->Edit5->setText(QString::number(kOuterHeight));
    OpenViewerWith(ModelPath("teapot.obj"));
    ASSERT_TRUE(seam_.Errors.empty()) << seam_.Errors.front().Text;
  }
  std::vector<TColor> Picture() const { return form2_->PaintBox1->Canvas().Pixels(); }

  // A press where the load left the pointer (no turn), 30 down and 25 right, Escape.
  std::vector<TColor> TurnedByDrag() {
    TPaintBox* box = form2_->PaintBox1;
    const auto mouse = [box](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
                             QPointF at) {
      QMouseEvent event(type, at, at, box->mapToGlobal(at), button, held, Qt::NoModifier);
      QApplication::sendEvent(box, &event);
    };
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {0, 0});
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {25, 30});
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box, &escape);
    ProcessEvents();
    return Picture();
  }

  // The picture --render or --thumbnail writes with the turn.
  std::vector<TColor> TurnedByProgram(TTurned by) {
    const bool render = by == TTurned::Render;
    const fs::path out = folder_ / (render ? "turned.bmp" : "turned.png");
    const std::vector<std::string> arguments =
        render
            ? std::vector<std::string>{"--render",
                                       out.string(),
                                       "--width",
                                       std::to_string(kOuterWidth),
                                       "--height",
                                       std::to_string(kOuterHeight),
                                       "--turn",
                                       kTurn,
                                       ModelPath("teapot.obj")}
            : std::vector<std::string>{"--thumbnail", std::to_string(kThumbnailSize), "--turn",
                                       kTurn,         ModelPath("teapot.obj"),        out.string()};
    const TRun run = RunProject1(arguments, folder_);
    EXPECT_EQ(run.Status, 0) << run.Err;
    const std::string bytes = ReadFile(out);
    TBitmap picture;
    const bool decoded = render
                             ? DecodeBmp(std::vector<uint8_t>(bytes.begin(), bytes.end()), picture)
                             : DecodePng(bytes.data(), bytes.size(), picture);
    EXPECT_TRUE(decoded);
    return picture.Pixels;
  }

  fs::path folder_;
};

TEST_P(TurnOption, IsOneDragWithItsAngles) {
  // Thumbnails show the shaded surface with its edges.
  if (GetParam().By == TTurned::Thumbnail) ShowView(TModelView::ShadedEdges);
  OpenViewer();
  const std::vector<TColor> fitted = Picture();
  const std::vector<TColor> dragged = TurnedByDrag();
  ASSERT_NE(dragged, fitted);

  if (GetParam().By != TTurned::Windows) {
    EXPECT_EQ(TurnedByProgram(GetParam().By), dragged);
    return;
  }
  // The windows: the command line's turn for every load, and Home returns to it.
  form1_.reset();
  form2_.reset();
  ResetProgramState();
  std::string arguments[] = {"Project1", "--turn", kTurn, ModelPath("teapot.obj")};
  char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(),
                  arguments[3].data(), nullptr};
  std::string model;
  ASSERT_FALSE(RunCommandLine(4, argv, model).has_value());
  ASSERT_EQ(model, ModelPath("teapot.obj"));
  form1_ = std::make_unique<TForm1>();
  form2_ = std::make_unique<TForm2>();
  OpenViewer();
  EXPECT_EQ(Picture(), dragged);
  form2_->ScrollBar1->setValue(20);
  QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
  QApplication::sendEvent(form2_.get(), &home);
  EXPECT_EQ(Picture(), dragged);
}

INSTANTIATE_TEST_SUITE_P(Rows, TurnOption,
                         ::testing::Values(TTurnCase{"Render", TTurned::Render},
                                           TTurnCase{"Thumbnail", TTurned::Thumbnail},
                                           TTurnCase{"Windows", TTurned::Windows}),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
