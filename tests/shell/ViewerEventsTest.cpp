// The viewer window's own events with the dialogs answered through the seam: the load on
// show, the redraw after the first display and on resize, the close, and "Save".

#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestFolder.h"
#include "geometry/AffineMatrix.h"
#include "geometry/ModelStore.h"
#include "import/ObjReader.h"
#include "platform/Bitmap.h"
#include "platform/Progress.h"
#include "platform/ThreadPool.h"
#include "platform/ViewerSurface.h"
#include "shell/CommandLine.h"
#include "shell/FileName.h"
#include "shell/LoadProgress.h"
#include "shell/PaintBox.h"
#include "shell/ShellFixture.h"
#include "view/View.h"

namespace {

namespace fs = std::filesystem;

int NonWhitePixels(const TRasterCanvas& canvas) {
  int count = 0;
  for (const TColor pixel : canvas.Pixels()) count += pixel != kWhite;
  return count;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

class ViewerEvents : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    folder_ = NewTestFolder();
  }
  void TearDown() override {
    fs::remove_all(folder_);
    ShellTest::TearDown();
  }

  bool BarsVisible() const {
    return form2_->ScrollBar1->isVisible() && form2_->ScrollBar2->isVisible();
  }

  // "Save" answered with path (nothing: cancelled).
  void Save(const std::optional<std::string>& path) {
    seam_.SaveAnswers.push_back(path);
    form2_->Button1->click();
  }

  fs::path folder_;
};

TEST_F(ViewerEvents, LoadOnShowDrawsTheModelBeforeAndAfterTheFirstDisplay) {
  seam_.OpenAnswers.push_back(ModelPath("cube.obj"));
  ShowSettings();
  form1_->Button1->click();
  // The show event ran inside "OK": the model is loaded and drawn, the window placed.
  EXPECT_EQ(seam_.OpenCount, 1);
  EXPECT_EQ(FileName, ModelPath("cube.obj"));
  EXPECT_EQ(VertexCount, 8);
  EXPECT_EQ(EdgeCount, 12);
  EXPECT_GT(NonWhitePixels(form2_->PaintBoxCanvas()), 500);
  // Wider than the offscreen screen, it starts at the work area's left edge (the platform
  // keeps its own small frame on the screen), with its title bar on the screen.
  const QRect area = form2_->screen()->availableGeometry();
  EXPECT_LE(std::abs(form2_->geometry().left() - area.left()), 2);
  EXPECT_TRUE(area.contains(form2_->geometry().topLeft()));

  // The first display redraws once more; the window shows the picture.
  const std::vector<TColor> loaded = form2_->PaintBoxCanvas().Pixels();
  ProcessEvents();
  EXPECT_EQ(form2_->PaintBoxCanvas().Pixels(), loaded);
  const QImage shown = form2_->PaintBox1->grab().toImage();
  int dark = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) dark += (shown.pixel(x, y) & 0xFF) < 0x80;
  }
  EXPECT_GT(dark, 200);
  EXPECT_TRUE(seam_.Errors.empty());
}

struct TFailedLoad {
  const char* Name;
  const char* FileText;  // null: the file does not exist
  std::string Message;
  int32_t VerticesLeft;
};

void PrintTo(const TFailedLoad& c, std::ostream* out) {
  *out << c.Name;
}

class ViewerFailedLoad : public ViewerEvents, public ::testing::WithParamInterface<TFailedLoad> {};

TEST_P(ViewerFailedLoad, ReportedOnceWindowStillShows) {
  const TFailedLoad& c = GetParam();
  const fs::path model = folder_ / "model.obj";
  if (c.FileText != nullptr) WriteFile(model, c.FileText);
  OpenViewerWith(model.string());

  ASSERT_EQ(seam_.Errors.size(), 1u);
  EXPECT_EQ(seam_.Errors[0].Title, "Project1");
  EXPECT_EQ(seam_.Errors[0].Text, c.Message);
  EXPECT_TRUE(form2_->isVisible());
  EXPECT_FALSE(form1_->isVisible());
  EXPECT_EQ(VertexCount, c.VerticesLeft);
  // Wider than the offscreen screen, it starts at the work area's left edge (the platform
  // keeps its own small frame on the screen), with its title bar on the screen.
  const QRect area = form2_->screen()->availableGeometry();
  EXPECT_LE(std::abs(form2_->geometry().left() - area.left()), 2);
  EXPECT_TRUE(area.contains(form2_->geometry().topLeft()));
  // Resizing later reports nothing new.
  form2_->resize(500, 400);
  ProcessEvents();
  EXPECT_EQ(seam_.Errors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewerFailedLoad,
    ::testing::Values(TFailedLoad{"MissingFile", nullptr, "File not found.", 0},
                      TFailedLoad{"BadVertexRecord", "v 0 0 0\nv 1 0 0\nv 1 q 0\nf 1 2 3\n",
                                  "'q' is not a valid floating point value.", 2}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(ViewerEvents, CancelledOpenDialogShowsAnEmptyWindowWithoutError) {
  OpenViewerWith(std::nullopt);
  EXPECT_EQ(seam_.OpenCount, 1);
  EXPECT_TRUE(seam_.Errors.empty());
  EXPECT_TRUE(FileName.empty());
  EXPECT_EQ(VertexCount, 0);
  EXPECT_TRUE(form2_->isVisible());
  EXPECT_EQ(NonWhitePixels(form2_->PaintBoxCanvas()), 0);
  form2_->resize(700, 500);
  ProcessEvents();
  EXPECT_EQ(NonWhitePixels(form2_->PaintBoxCanvas()), 0);
  EXPECT_TRUE(seam_.Errors.empty());
}

TEST_F(ViewerEvents, ModelNamedOnTheCommandLineIsLoadedWithoutAsking) {
  form2_->SetStartModel(ModelPath("cube.obj"));
  ShowSettings();
  PressOk();
  EXPECT_EQ(seam_.OpenCount, 0);
  EXPECT_EQ(VertexCount, 8);
  EXPECT_GT(NonWhitePixels(form2_->PaintBoxCanvas()), 500);
}

TEST_F(ViewerEvents, FullObjOnTheCommandLineReadsTheStartModelInFull) {
  // A real export whose faces are all written v/vt/vn.
  const std::string spider = std::string(WIREFRAME_SOURCE_DIR) + "/tests/models/spider.obj";
  std::string program = "Project1";
  std::string option = "--full-obj";
  std::string model = spider;
  char* argv[] = {program.data(), option.data(), model.data()};
  std::string modelPath;
  ASSERT_FALSE(RunCommandLine(3, argv, modelPath).has_value());
  EXPECT_EQ(modelPath, spider);
  EXPECT_TRUE(FullObjReading);
  form2_->SetStartModel(modelPath);
  ShowSettings();
  PressOk();
  EXPECT_TRUE(seam_.Errors.empty());
  EXPECT_EQ(VertexCount, 762);
  EXPECT_EQ(EdgeCount, 2100);
  EXPECT_GT(NonWhitePixels(form2_->PaintBoxCanvas()), 500);
  // Without the option the windows read as by default.
  char* plainArgv[] = {program.data(), model.data()};
  ASSERT_FALSE(RunCommandLine(2, plainArgv, modelPath).has_value());
  EXPECT_FALSE(FullObjReading);
}

TEST_F(ViewerEvents, ResizeRedrawsForTheNewOuterSizeKeepingTheZoom) {
  OpenViewerWith(ModelPath("bunny.obj"));
  const float zoom = ZoomScale;
  form2_->resize(640, 520);
  ProcessEvents();
  EXPECT_EQ(ZoomScale, zoom);
  const int w = form2_->OuterWidth();
  const int h = form2_->OuterHeight();
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 520);

  // The same view drawn with no window at that outer size: every pixel of the paint box,
  // which is a little smaller than the headless one, matches.
  const std::vector<TColor> shown = form2_->PaintBoxCanvas().Pixels();
  const int shownWidth = form2_->PaintBoxCanvas().Width();
  const int shownHeight = form2_->PaintBoxCanvas().Height();
  THeadlessSurface reference(w, h);
  ViewerSurface = &reference;
  Redraw();
  ViewerSurface = form2_.get();
  int differing = 0;
  for (int y = 0; y < shownHeight; ++y) {
    for (int x = 0; x < shownWidth; ++x) {
      differing +=
          shown[static_cast<size_t>(y) * shownWidth + x] != reference.PaintBoxCanvas().Pixel(x, y);
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(NonWhitePixels(form2_->PaintBoxCanvas()), 1000);
}

// -- Window events during a later load -----------------------------------------------------

// A model of about 3 MB: a load of it reports progress many times in each pass.
std::string LargeGrid() {
  std::string text;
  constexpr int kSide = 300;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      text += "v " + std::to_string(x) + " " + std::to_string(y) + " " +
              std::to_string((x * y) % 11) + "\n";
    }
  }
  for (int y = 0; y + 1 < kSide; ++y) {
    for (int x = 0; x + 1 < kSide; ++x) {
      const int a = y * kSide + x + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " +
              std::to_string(a + kSide + 1) + "\n";
    }
  }
  return text;
}

// What the window system delivers while F5 loads a model (the progress window showing at
// once, its events processed at every step), from a hook installed before the load: the
// viewer's progress hook passes every report on to it and puts it back afterwards. Nothing
// reaches the half-built store: a resize is drawn once the load has ended, at the final
// size; a close stops the load at the step that delivered it and then closes.
struct TDuringLoadCase {
  const char* name;
  bool close;
};

TEST_F(ViewerEvents, WindowEventsDuringALoadWaitForItsEnd) {
  const std::string grid = LargeGrid();
  for (const TDuringLoadCase& c : {TDuringLoadCase{"resize", false}, {"close", true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const fs::path model = folder_ / "grid.obj";
    WriteFile(model, grid);
    SetThreadCount(1);
    OpenViewerWith(model.string());
    ViewerProgressDelayMs = 0;
    int reports = 0;
    int reportsAfterTheEvents = 0;
    int drawnDuringTheLoad = 0;
    ProgressHook = [&](int64_t done, int64_t total) {
      ++reports;
      if (reports == 1 || 2 * done < total) return;  // the events come in the storing pass
      if (reportsAfterTheEvents++ > 0) return;
      if (c.close) {
        form2_->close();
      } else {
        form2_->resize(640, 520);
        ProcessEvents();
        form2_->resize(700, 560);
      }
      ProcessEvents();
      drawnDuringTheLoad += NonWhitePixels(form2_->PaintBoxCanvas());
    };
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = form2_.get();
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(target, &f5);
    EXPECT_GT(reports, 2) << "the outer hook had the reports";
    EXPECT_EQ(drawnDuringTheLoad, 0);
    ProcessEvents();
    EXPECT_TRUE(seam_.Errors.empty()) << (seam_.Errors.empty() ? "" : seam_.Errors[0].Text);
    if (c.close) {
      EXPECT_EQ(reportsAfterTheEvents, 1) << "stopped at the step that delivered the close";
      EXPECT_TRUE(ApplicationEndRequested);
      EXPECT_FALSE(form2_->isVisible());
      EXPECT_FALSE(Vertices.HasStorage());
    } else {
      // The picture is that of a redraw at the final size.
      ASSERT_EQ(form2_->OuterWidth(), 700);
      THeadlessSurface reference(700, 560);
      ViewerSurface = &reference;
      Redraw();
      ViewerSurface = form2_.get();
      int differing = 0;
      const TRasterCanvas& shown = form2_->PaintBoxCanvas();
      for (int y = 0; y < shown.Height(); ++y) {
        for (int x = 0; x < shown.Width(); ++x) {
          differing += shown.Pixel(x, y) != reference.PaintBoxCanvas().Pixel(x, y);
        }
      }
      EXPECT_EQ(differing, 0);
      EXPECT_GT(NonWhitePixels(shown), 1000);
    }
    // The hook installed before the load is the hook again.
    const int before = reports;
    ReportProgress(1, 2);
    EXPECT_EQ(reports, before + 1);
    ProgressHook = nullptr;
    ViewerProgressDelayMs = TLoadProgress::kDefaultDelayMs;
  }
}

TEST_F(ViewerEvents, CloseReleasesTheTablesAndEndsTheProgram) {
  OpenViewerWith(ModelPath("cube.obj"));
  form2_->close();
  EXPECT_TRUE(ApplicationEndRequested);
  EXPECT_FALSE(form2_->isVisible());
  EXPECT_FALSE(Vertices.HasStorage());
  EXPECT_FALSE(Projected.HasStorage());
  EXPECT_FALSE(Edges.HasStorage());
  EXPECT_EQ(VertexCount, 8);  // the counts are not touched
  // Nothing of the window runs after the release.
  const TAffineMatrix before = ModelMatrix;
  form2_->resize(300, 300);
  form2_->ScrollBar1->setValue(5);
  ProcessEvents();
  EXPECT_EQ(LastScrollX, 0);
  EXPECT_EQ(ModelMatrix[3], before[3]);
  EXPECT_TRUE(seam_.Errors.empty());
}

TEST_F(ViewerEvents, SaveWritesThePaintBoxPixelByPixel) {
  OpenViewerWith(ModelPath("cube.obj"));
  const TRasterCanvas& canvas = form2_->PaintBoxCanvas();
  const std::vector<TColor> picture = canvas.Pixels();
  // The copy is taken before the dialog opens: what happens on screen meanwhile is not saved.
  seam_.WhileSaveDialogOpen = [&] { form2_->RepaintPaintBox(); };
  const fs::path out = folder_ / "picture.bmp";
  Save(out.string());
  form2_->PaintBoxCanvas().Pixels() = picture;

  EXPECT_TRUE(seam_.Errors.empty());
  EXPECT_EQ(FileName, out.string());
  EXPECT_TRUE(BarsVisible());
  const std::string bytes = ReadFile(out);
  TBitmap decoded;
  ASSERT_TRUE(DecodeBmp(std::vector<uint8_t>(bytes.begin(), bytes.end()), decoded));
  EXPECT_EQ(decoded.Width, form2_->PaintBox1->width());
  EXPECT_EQ(decoded.Height, form2_->PaintBox1->height());
  EXPECT_EQ(decoded.Pixels, picture);

  // An independent reader sees the same picture.
  const QImage read(QString::fromStdString(out.string()));
  ASSERT_FALSE(read.isNull());
  ASSERT_EQ(read.size(), QSize(canvas.Width(), canvas.Height()));
  int differing = 0;
  for (int y = 0; y < read.height(); ++y) {
    for (int x = 0; x < read.width(); ++x) {
      differing +=
          (read.pixel(x, y) & 0xFFFFFF) != picture[static_cast<size_t>(y) * read.width() + x];
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(ViewerEvents, PictureStaysOnScreenAfterASave) {
  OpenViewerWith(ModelPath("cube.obj"));
  const std::vector<TColor> picture = form2_->PaintBoxCanvas().Pixels();
  Save((folder_ / "one.bmp").string());
  ProcessEvents();
  EXPECT_EQ(form2_->PaintBoxCanvas().Pixels(), picture);
  // A second save right after writes the same picture, not a white one.
  Save((folder_ / "two.bmp").string());
  EXPECT_EQ(ReadFile(folder_ / "two.bmp"), ReadFile(folder_ / "one.bmp"));
  EXPECT_TRUE(seam_.Errors.empty());
}

TEST_F(ViewerEvents, SaveReplacesAnExistingFile) {
  OpenViewerWith(ModelPath("cube.obj"));
  const fs::path out = folder_ / "existing.bmp";
  WriteFile(out, std::string(100000, 'x'));
  Save(out.string());
  EXPECT_TRUE(seam_.Errors.empty());
  const QImage read(QString::fromStdString(out.string()));
  EXPECT_EQ(read.size(), QSize(form2_->PaintBox1->width(), form2_->PaintBox1->height()));
  EXPECT_EQ(FilesIn(folder_).size(), 1u);
}

TEST_F(ViewerEvents, SaveIntoMissingFolderReportsAndKeepsPicture) {
  OpenViewerWith(ModelPath("cube.obj"));
  const std::vector<TColor> picture = form2_->PaintBoxCanvas().Pixels();
  const std::string out = (folder_ / "no-such-folder" / "picture.bmp").string();
  bool barsVisibleAtMessage = false;
  seam_.WhileErrorShown = [&] { barsVisibleAtMessage = BarsVisible(); };
  Save(out);
  ASSERT_EQ(seam_.Errors.size(), 1u);
  EXPECT_EQ(seam_.Errors[0].Text, "Cannot create file " + out + ".");
  EXPECT_TRUE(barsVisibleAtMessage);
  EXPECT_EQ(form2_->PaintBoxCanvas().Pixels(), picture);
  EXPECT_TRUE(FilesIn(folder_).empty());
}

TEST_F(ViewerEvents, CancelledSaveWritesNothing) {
  OpenViewerWith(ModelPath("cube.obj"));
  const std::vector<TColor> picture = form2_->PaintBoxCanvas().Pixels();
  Save(std::nullopt);
  EXPECT_EQ(seam_.SaveCount, 1);
  EXPECT_TRUE(seam_.Errors.empty());
  EXPECT_EQ(FileName, ModelPath("cube.obj"));
  EXPECT_TRUE(FilesIn(folder_).empty());
  EXPECT_TRUE(BarsVisible());
  EXPECT_EQ(form2_->PaintBoxCanvas().Pixels(), picture);
}

TEST_F(ViewerEvents, WriteFailureLeavesTheOldFileIntact) {
  OpenViewerWith(ModelPath("cube.obj"));
  const fs::path out = folder_ / "kept.bmp";
  const std::string old = "the picture saved before";
  WriteFile(out, old);

  // A file system that takes no more than 4 KiB per file: the write fails part-way.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previousSignal = signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool barsVisibleAtMessage = false;
  seam_.WhileErrorShown = [&] { barsVisibleAtMessage = BarsVisible(); };
  Save(out.string());
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previousSignal);

  ASSERT_EQ(seam_.Errors.size(), 1u);
  EXPECT_EQ(seam_.Errors[0].Text, "Stream write error.");
  EXPECT_TRUE(barsVisibleAtMessage);
  EXPECT_EQ(ReadFile(out), old);
  EXPECT_EQ(FilesIn(folder_), std::vector<fs::path>{out});
  EXPECT_TRUE(BarsVisible());
  EXPECT_GT(NonWhitePixels(form2_->PaintBoxCanvas()), 500);
}

TEST_F(ViewerEvents, SavingWithNoModelWritesAWhitePicture) {
  OpenViewerWith(std::nullopt);
  const fs::path out = folder_ / "white.bmp";
  Save(out.string());
  const QImage read(QString::fromStdString(out.string()));
  ASSERT_EQ(read.size(), QSize(form2_->PaintBox1->width(), form2_->PaintBox1->height()));
  for (int y = 0; y < read.height(); y += 13) {
    for (int x = 0; x < read.width(); x += 13) ASSERT_EQ(read.pixel(x, y) & 0xFFFFFF, 0xFFFFFFu);
  }
}

}  // namespace
