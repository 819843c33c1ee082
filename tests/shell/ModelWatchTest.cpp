// Following the model's file: real writes to a real file, seen through the file system's own
// watch while the event loop runs. Each way a program writes a file ends in the new picture
// in the view as it was, once the file has been quiet; a write that does not read gives no
// box, keeps the last good picture and says so in the caption.

#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TestFolder.h"
#include "geometry/AffineMatrix.h"
#include "geometry/ModelStore.h"
#include "shell/LoadModel.h"
#include "shell/ModelWatch.h"
#include "shell/PaintBox.h"
#include "shell/ShellFixture.h"
#include "shell/ViewerProfile.h"
#include "view/Navigation.h"
#include "view/View.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* kCube =
    "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nv 0 0 10\nv 10 0 10\nv 10 10 10\nv 0 10 10\n"
    "f 1 2 3 4\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
// The same corners, so the same bounds and fit, with two diagonals more: another picture.
constexpr const char* kCrossedCube =
    "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nv 0 0 10\nv 10 0 10\nv 10 10 10\nv 0 10 10\n"
    "f 1 2 3 4\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\nl 1 7\nl 2 8\n";
// Fails at its last record, after a face.
constexpr const char* kUnreadable = "v 0 0 0\nv 10 0 0\nv 0 10 0\nf 1 2 3\nv 1 q 0\n";
constexpr const char* kUnreadableMessage = "'q' is not a valid floating point value.";

// A slow writer's pause where nobody watches.
constexpr milliseconds kWriterPause{50};
// Waiting for what must not come: the quiet time and a margin.
constexpr milliseconds kNothingMore = TModelWatch::kQuietTime + milliseconds(150);

// Runs the event loop for a while.
void RunEventsFor(milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until done holds, at most a few seconds.
bool RunEventsUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// What the view shows and holds, besides the model.
struct TView {
  TAffineMatrix Model;
  float Zoom, Fit, Ratio;
  int32_t PointerX, PointerY, ScrollX, ScrollY;
  int Bar1, Bar2;
  bool operator==(const TView& o) const {
    return std::memcmp(Model.M, o.Model.M, sizeof Model.M) == 0 && Zoom == o.Zoom && Fit == o.Fit &&
           Ratio == o.Ratio && PointerX == o.PointerX && PointerY == o.PointerY &&
           ScrollX == o.ScrollX && ScrollY == o.ScrollY && Bar1 == o.Bar1 && Bar2 == o.Bar2;
  }
};

void WriteWhole(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A writer's pause between two steps: until the viewer has seen the step before (the quiet
// time started again), however long the machine takes to deliver it.
using TPause = std::function<void()>;

void WriteInPlace(const std::string& text, const fs::path& file, const TPause&) {
  WriteWhole(file, text);
}

void WriteAndRename(const std::string& text, const fs::path& file, const TPause&) {
  const fs::path temporary = file.string() + ".part";
  WriteWhole(temporary, text);
  fs::rename(temporary, file);
}

// Cut to nothing, then the text in three parts with pauses between: only the whole reads.
void TruncateThenWriteSlowly(const std::string& text, const fs::path& file, const TPause& pause) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  const size_t third = text.size() / 3;
  const size_t ends[] = {third, 2 * third, text.size()};
  size_t written = 0;
  for (size_t end : ends) {
    pause();
    ASSERT_EQ(::write(fd, text.data() + written, end - written),
              static_cast<ssize_t>(end - written));
    written = end;
  }
  ::close(fd);
}

void DeleteAndRecreate(const std::string& text, const fs::path& file, const TPause& pause) {
  fs::remove(file);
  pause();
  WriteWhole(file, text);
}

enum class TShown { Before, Crossed };

// One write and what follows once the file is quiet.
struct TWriteStep {
  std::function<void(const fs::path&, const TPause&)> Write;
  TShown Picture;
  const char* Failure;  // the caption's message, or null for none
};

struct TWatchCase {
  const char* Name;
  bool Watching;
  std::vector<TWriteStep> Steps;
  TModelView View = TModelView::SeeThrough;  // hidden lines: the faces must come back too
};

void PrintTo(const TWatchCase& c, std::ostream* os) {
  *os << c.Name;
}

using namespace std::placeholders;

const TWatchCase kWatchCases[] = {
    {"RewriteInPlace",
     true,
     {{std::bind(WriteInPlace, kCrossedCube, _1, _2), TShown::Crossed, nullptr}}},
    {"WriteAndRename",
     true,
     {{std::bind(WriteAndRename, kCrossedCube, _1, _2), TShown::Crossed, nullptr}}},
    {"TruncateThenWriteSlowly",
     true,
     {{std::bind(TruncateThenWriteSlowly, kCrossedCube, _1, _2), TShown::Crossed, nullptr}}},
    {"DeleteAndRecreate",
     true,
     {{std::bind(DeleteAndRecreate, kCrossedCube, _1, _2), TShown::Crossed, nullptr}}},
    {"UnreadableThenGood",
     true,
     {{std::bind(WriteInPlace, kUnreadable, _1, _2), TShown::Before, kUnreadableMessage},
      {std::bind(WriteAndRename, kCrossedCube, _1, _2), TShown::Crossed, nullptr}}},
    {"NotWatched",
     false,
     {{std::bind(WriteInPlace, kCrossedCube, _1, _2), TShown::Before, nullptr}}},
    {"UnreadableInHiddenLines",
     true,
     {{std::bind(WriteInPlace, kUnreadable, _1, _2), TShown::Before, kUnreadableMessage}},
     TModelView::HiddenLines},
};

class ModelWatchTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    folder_ = NewTestFolder();
  }
  void TearDown() override {
    ShellTest::TearDown();
    fs::remove_all(folder_);
  }

  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
  std::vector<TColor> Picture() const { return form2_->PaintBox1->Canvas().Pixels(); }
  std::string Caption() const { return form2_->windowTitle().toStdString(); }
  TView View() const {
    return {ModelMatrix,
            ZoomScale,
            FitScale,
            ZoomRatio,
            LastX,
            LastY,
            LastScrollX,
            LastScrollY,
            form2_->ScrollBar1->value(),
            form2_->ScrollBar2->value()};
  }
  int Seen() const {
    return form2_->ModelWatch() != nullptr ? form2_->ModelWatch()->ChangesSeen() : 0;
  }
  int Changes() const {
    return form2_->ModelWatch() != nullptr ? form2_->ModelWatch()->ChangesReported() : 0;
  }

  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPointF at) {
    TPaintBox* box = form2_->PaintBox1;
    QMouseEvent event(type, at, at, box->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(box, &event);
  }
  // Turns, pans and zooms: a view far from the fitted one.
  void Navigate() {
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {300, 200});
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {340, 260});
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {340, 260});
    form2_->ScrollBar1->setValue(7);
    form2_->ScrollBar2->setValue(3);
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {100, 50});
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {100, 50});
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(form2_.get(), &press);
    ProcessEvents();
  }
  void Open(const std::string& path) {
    seam_.OpenAnswers.push_back(path);
    Key(Qt::Key_O, Qt::ControlModifier);
  }

  fs::path folder_;
};

class WatchWrites : public ModelWatchTest, public ::testing::WithParamInterface<TWatchCase> {};

TEST_P(WatchWrites, KeepTheView) {
  const TWatchCase& c = GetParam();
  // The pictures to expect, made by the viewer itself from fresh loads of both models: their
  // bounds agree, so the same navigation gives the same view.
  WriteWhole(folder_ / "crossed.obj", kCrossedCube);
  WriteWhole(folder_ / "model.obj", kCube);
  form2_->SetWatching(c.Watching);
  ShowView(c.View);
  OpenViewerWith(PathOf("crossed.obj"));
  const std::vector<TColor> crossedFitted = Picture();
  Navigate();
  const std::vector<TColor> crossedNavigated = Picture();
  Open(PathOf("model.obj"));
  ShowView(c.View);  // a later load starts in the profile's view
  Navigate();
  const TView view = View();
  const std::vector<TColor> before = Picture();
  const std::string caption = Caption();
  ASSERT_NE(before, crossedNavigated);
  ASSERT_EQ(Changes(), 0);

  int seen = 0;
  const TPause pause = [&] {
    if (c.Watching) {
      ASSERT_TRUE(RunEventsUntil([&] { return Seen() > seen; }));
    } else {
      RunEventsFor(kWriterPause);
    }
    seen = Seen();
  };
  int changes = 0;
  for (const TWriteStep& step : c.Steps) {
    step.Write(folder_ / "model.obj", pause);
    if (c.Watching) {
      ++changes;
      ASSERT_TRUE(RunEventsUntil([&] { return Changes() >= changes; })) << "no reload came";
    } else {
      RunEventsFor(kNothingMore);
    }
    EXPECT_EQ(Picture(), step.Picture == TShown::Crossed ? crossedNavigated : before);
    EXPECT_EQ(View(), view) << "the view is kept";
    EXPECT_EQ(VertexCount, 8) << "a failed read puts the last good model back";
    if (step.Failure != nullptr) {
      Redraw();  // as a resize would
      EXPECT_EQ(Picture(), before) << "the last good model stays whole for every redraw";
    }
    EXPECT_EQ(Caption(), step.Failure == nullptr
                             ? caption
                             : "model.obj \u2014 could not be read: " + std::string(step.Failure) +
                                   " \u2014 OBJ Wireframe Viewer");
  }
  RunEventsFor(kNothingMore);
  EXPECT_EQ(Changes(), changes) << "one reload for each quiet file, none for a half-written one";
  EXPECT_TRUE(seam_.Errors.empty()) << seam_.Errors.front().Text;

  // A redraw after the reload draws the model shown; Home fits it afresh.
  Key(Qt::Key_Plus);
  Key(Qt::Key_Minus);
  Key(Qt::Key_Home);
  if (c.Steps.back().Picture == TShown::Crossed) {
    EXPECT_EQ(Picture(), crossedFitted);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, WatchWrites, ::testing::ValuesIn(kWatchCases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(ModelWatchTest, FollowsTheModelShownOnly) {
  WriteWhole(folder_ / "a.obj", kCube);
  WriteWhole(folder_ / "b.obj", kCube);
  form2_->SetWatching(true);
  OpenViewerWith(PathOf("a.obj"));
  Key(Qt::Key_PageDown);
  ASSERT_EQ(form2_->ModelPath(), PathOf("b.obj"));
  const std::vector<TColor> cube = Picture();

  WriteWhole(folder_ / "a.obj", kCrossedCube);
  RunEventsFor(kNothingMore);
  EXPECT_EQ(Changes(), 0) << "the model left behind is not followed";
  EXPECT_EQ(Picture(), cube);

  WriteWhole(folder_ / "b.obj", kCrossedCube);
  ASSERT_TRUE(RunEventsUntil([&] { return Changes() == 1; }));
  EXPECT_EQ(EdgeCount, 14);
  EXPECT_NE(Picture(), cube);
}

TEST_F(ModelWatchTest, AFailedFirstLoadIsFittedOnceTheFileReads) {
  WriteWhole(folder_ / "model.obj", kUnreadable);
  form2_->SetWatching(true);
  OpenViewerWith(PathOf("model.obj"));
  ASSERT_EQ(seam_.Errors.size(), 1u) << "the first load reports as it always does";

  WriteWhole(folder_ / "model.obj", kCrossedCube);
  ASSERT_TRUE(RunEventsUntil([&] { return Changes() == 1; }));
  const std::vector<TColor> reloaded = Picture();
  const float fit = FitScale;
  EXPECT_EQ(seam_.Errors.size(), 1u);
  EXPECT_EQ(Caption(), "model.obj \u2014 OBJ Wireframe Viewer");
  Key(Qt::Key_Home);
  EXPECT_EQ(Picture(), reloaded) << "a fitted view";
  EXPECT_EQ(FitScale, fit);
  EXPECT_GT(fit, 0.0f);
}

TEST_F(ModelWatchTest, DesktopModeFollowsTheFileWithoutTheOption) {
  form1_.reset();
  form2_.reset();
  UseViewerProfile(DesktopProfile());
  form1_ = std::make_unique<TForm1>();
  form2_ = std::make_unique<TForm2>();
  WriteWhole(folder_ / "model.obj", kCube);
  form2_->SetStartModel(PathOf("model.obj"));
  form1_->OpenViewerWithDefaults();
  ProcessEvents();
  ASSERT_EQ(EdgeCount, 12);
  WriteAndRename(kCrossedCube, folder_ / "model.obj", {});
  ASSERT_TRUE(RunEventsUntil([&] { return Changes() == 1; }));
  EXPECT_EQ(EdgeCount, 14);
}

// Each change starts the quiet time again: a writer whose pauses are shorter than the quiet
// time is read once, after its last write, however long it writes. (A longer quiet time
// than the viewer's, so a busy machine's late timers cannot pass for a quiet file.)
TEST(ModelWatch, EveryChangeStartsTheQuietTimeAgain) {
  TestApplication();
  const fs::path folder = NewTestFolder();
  const fs::path file = folder / "model.obj";
  WriteWhole(file, "v 0 0 0\n");
  constexpr milliseconds kQuiet{1000};
  constexpr milliseconds kPause{400};  // four writes take longer than one quiet time
  std::vector<std::string> read;
  const auto readFile = [&file] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  TModelWatch watch([&] { read.push_back(readFile()); }, nullptr, kQuiet);
  watch.Follow(file.string());
  const std::string parts[] = {"v 1 0 0\n", "v 2 0 0\n", "v 3 0 0\n", "v 4 0 0\n"};
  std::string whole = "v 0 0 0\n";
  for (const std::string& part : parts) {
    std::ofstream(file, std::ios::app) << part;
    whole += part;
    RunEventsFor(kPause);
    EXPECT_TRUE(read.empty()) << "read while still written";
  }
  ASSERT_TRUE(RunEventsUntil([&] { return !read.empty(); }));
  RunEventsFor(kQuiet + milliseconds(150));
  EXPECT_EQ(read, std::vector<std::string>{whole});
  fs::remove_all(folder);
}

}  // namespace
