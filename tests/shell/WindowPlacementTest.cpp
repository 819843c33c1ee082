// Where the windows open and how big: the placement rule (centred where a window fits the
// work area, at its left or top edge where it does not), the client size for an outer size,
// the two windows at their first display, the progress window over its parent, and the
// program's icon and desktop file name. The frame of a real window manager is tested end to
// end (tests/e2e), since the offscreen platform draws none.

#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QProgressDialog>
#include <QScreen>
#include <QTextStream>
#include <QWindow>
#include <optional>
#include <string>

#include "platform/Progress.h"
#include "shell/Application.h"
#include "shell/LoadProgress.h"
#include "shell/OuterSize.h"
#include "shell/ShellFixture.h"
#include "shell/WindowManager.h"

namespace {

struct TPlaceCase {
  const char* Name;
  QSize Outer;
  QRect Over;
  QRect Area;
  QPoint TopLeft;
};

void PrintTo(const TPlaceCase& c, std::ostream* out) {
  *out << c.Name;
}

const QRect kScreen(0, 0, 1280, 1024);
const QRect kBelowPanel(0, 30, 1280, 994);  // a 30-pixel panel along the top

class PlaceWithinCase : public ::testing::TestWithParam<TPlaceCase> {};

TEST_P(PlaceWithinCase, TitleBarOnArea) {
  const TPlaceCase& c = GetParam();
  EXPECT_EQ(PlaceWithin(c.Outer, c.Over, c.Area), c.TopLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceWithinCase,
    ::testing::Values(
        TPlaceCase{"FittingWindowIsCentred", {900, 680}, kScreen, kScreen, {190, 172}},
        TPlaceCase{"OddRemainderRoundsTowardsTheStart", {293, 342}, kScreen, kScreen, {493, 341}},
        TPlaceCase{"CentredOnTheAreaBelowAPanel", {293, 342}, kBelowPanel, kBelowPanel, {493, 356}},
        TPlaceCase{"TooWideStartsAtTheLeftEdge", {8194, 680}, kScreen, kScreen, {0, 172}},
        TPlaceCase{"TooBigStartsAtTheTopLeft", {1800, 1359}, kBelowPanel, kBelowPanel, {0, 30}},
        TPlaceCase{"ExactlyAsBigAsTheAreaFits", {1280, 994}, kBelowPanel, kBelowPanel, {0, 30}},
        TPlaceCase{
            "DialogCentredOverItsParent", {626, 437}, {250, 212, 1002, 785}, kScreen, {438, 386}},
        TPlaceCase{
            "DialogOverParentAtRightEdge", {626, 437}, {1000, 600, 900, 680}, kScreen, {654, 587}},
        TPlaceCase{"DialogOverParentPartlyAbove",
                   {626, 437},
                   {-300, -200, 700, 400},
                   kBelowPanel,
                   {0, 30}},
        TPlaceCase{"DialogTallerThanAreaAtTop",
                   {626, 1100},
                   {250, 212, 1002, 785},
                   kBelowPanel,
                   {438, 30}}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(ClientSizeForOuter, FrameOffAndWithinTheLimits) {
  const QMargins openboxLike(1, 20, 1, 5);  // left, top, right, bottom
  EXPECT_EQ(ClientSizeForOuter({900, 680}, openboxLike), QSize(898, 655));
  EXPECT_EQ(ClientSizeForOuter({293, 342}, openboxLike), QSize(291, 317));
  EXPECT_EQ(ClientSizeForOuter({900, 680}, QMargins()), QSize(900, 680));
  // No empty window, and the picture memory stays bounded.
  EXPECT_EQ(ClientSizeForOuter({2, 10}, openboxLike), QSize(1, 1));
  EXPECT_EQ(ClientSizeForOuter({100000, 680}, openboxLike), QSize(kMaxClientSide, 655));
  EXPECT_EQ(ClientSizeForOuter({-40, 1 << 20}, QMargins()), QSize(1, kMaxClientSide));
}

class FirstDisplay : public ShellTest {
 protected:
  QRect Area() const { return form1_->screen()->availableGeometry(); }

  void OpenViewerAt(const char* width, const char* height) {
    form1_->Edit4->setText(QString::fromLatin1(width));
    form1_->Edit5->setText(QString::fromLatin1(height));
    OpenViewerWith(std::nullopt);
  }
};

TEST_F(FirstDisplay, SettingsWindowIsCentred) {
  ShowSettings();
  const QRect area = Area();
  ASSERT_TRUE(area.width() >= 293 && area.height() >= 342);
  EXPECT_EQ(form1_->geometry(), QRect(area.left() + (area.width() - 293) / 2,
                                      area.top() + (area.height() - 342) / 2, 293, 342));
}

struct TViewerCase {
  const char* Name;
  const char* Width;  // Edit4 and Edit5
  const char* Height;
  QSize Client;  // no frame offscreen: the outer size within the limits
};

void PrintTo(const TViewerCase& c, std::ostream* out) {
  *out << c.Name;
}

class ViewerFirstDisplay : public FirstDisplay,
                           public ::testing::WithParamInterface<TViewerCase> {};

TEST_P(ViewerFirstDisplay, CentredOnAxesItFits) {
  const TViewerCase& c = GetParam();
  OpenViewerAt(c.Width, c.Height);
  const QRect area = Area();
  const auto axis = [](int size, int start, int room) {
    return size <= room ? start + (room - size) / 2 : start;
  };
  const QPoint expected(axis(c.Client.width(), area.left(), area.width()),
                        axis(c.Client.height(), area.top(), area.height()));
  // The offscreen platform moves a window at the screen's edge by its own 2-pixel frame.
  EXPECT_LE((form2_->geometry().topLeft() - expected).manhattanLength(), 4)
      << "at " << form2_->x() << "," << form2_->y();
  EXPECT_EQ(form2_->size(), c.Client);
  EXPECT_EQ(form2_->OuterWidth(), c.Client.width());
  EXPECT_EQ(form2_->OuterHeight(), c.Client.height());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewerFirstDisplay,
    ::testing::Values(TViewerCase{"Fits", "500", "400", {500, 400}},
                      TViewerCase{"OversizedWidth", "100000", "400", {kMaxClientSide, 400}},
                      TViewerCase{"TallerThanTheScreen", "500", "5000", {500, 5000}}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(FirstDisplay, UserMovesAndResizesStay) {
  OpenViewerAt("500", "400");
  const QPoint target = form2_->pos() + QPoint(37, 23);
  form2_->move(target);
  ProcessEvents();
  form2_->resize(611, 433);
  ProcessEvents();
  EXPECT_EQ(form2_->pos(), target);
  EXPECT_EQ(form2_->size(), QSize(611, 433));
  EXPECT_EQ(form2_->OuterWidth(), 611);
  EXPECT_EQ(form2_->OuterHeight(), 433);
}

// A window manager as the window sees it: a frame of 1, 20, 1, 5 pixels (left, top, right,
// bottom) once the window is displayed, and told beforehand or not at all.
struct TManagerCase {
  const char* Name;
  bool AnswersBeforeMap;
};

void PrintTo(const TManagerCase& c, std::ostream* out) {
  *out << c.Name;
}

class OuterSizeAtFirstDisplay : public ::testing::TestWithParam<TManagerCase> {
 protected:
  void SetUp() override { TestApplication(); }

  static bool Shown(const QWidget& window) {
    return window.windowHandle() != nullptr && window.windowHandle()->isExposed();
  }

  TFrameSource Manager() const {
    const QMargins frame(1, 20, 1, 5);
    const bool answers = GetParam().AnswersBeforeMap;
    return {[frame, answers](QWidget&) -> std::optional<QMargins> {
              if (answers) return frame;
              return std::nullopt;
            },
            [frame](const QWidget& window) { return Shown(window) ? frame : QMargins(); }};
  }
};

TEST_P(OuterSizeAtFirstDisplay, RightKept) {
  QWidget window;
  auto* outer = new TOuterSize(window, QSize(900, 680), Manager());
  EXPECT_EQ(window.size(), QSize(900, 680)) << "never shown: no frame yet";

  outer->BeforeFirstMap();
  // Told beforehand, the client size is right before the map; else it waits for the map.
  EXPECT_EQ(window.size(), GetParam().AnswersBeforeMap ? QSize(898, 655) : QSize(900, 680));
  EXPECT_EQ(outer->Settled(), GetParam().AnswersBeforeMap);
  outer->Place();
  window.show();
  ProcessEvents();
  EXPECT_TRUE(outer->Settled());
  EXPECT_EQ(window.size(), QSize(898, 655));
  EXPECT_EQ(outer->Now(), QSize(900, 680));

  // The user's resize stays, through hiding and showing again: no second correction.
  window.resize(600, 400);
  ProcessEvents();
  window.hide();
  ProcessEvents();
  window.show();
  ProcessEvents();
  EXPECT_EQ(window.size(), QSize(600, 400));
  EXPECT_EQ(outer->Now(), QSize(602, 425));
}

INSTANTIATE_TEST_SUITE_P(Managers, OuterSizeAtFirstDisplay,
                         ::testing::Values(TManagerCase{"AnswersTheFrameRequest", true},
                                           TManagerCase{"TellsTheFrameOnlyAfterTheMap", false}),
                         [](const auto& row) { return std::string(row.param.Name); });

struct TProgressCase {
  const char* Name;
  bool ParentDisplayed;
};

void PrintTo(const TProgressCase& c, std::ostream* out) {
  *out << c.Name;
}

class ProgressPlace : public ShellTest, public ::testing::WithParamInterface<TProgressCase> {};

TEST_P(ProgressPlace, OverShownParentElseScreen) {
  const QRect area = form2_->screen()->availableGeometry();
  if (GetParam().ParentDisplayed) {
    OpenViewerWith(std::nullopt);
    form2_->setGeometry(QRect(area.topLeft() + QPoint(20, 30), QSize(400, 300)));
    ProcessEvents();
  }
  const QPoint over = GetParam().ParentDisplayed ? form2_->geometry().center() : area.center();

  const TLoadProgress progress(form2_.get(), 0);
  ReportProgress(1, 10);
  ASSERT_NE(progress.Dialog(), nullptr);
  const QRect shown = progress.Dialog()->geometry();
  EXPECT_LE((shown.center() - over).manhattanLength(), 2) << "at " << shown.x() << "," << shown.y();
  EXPECT_TRUE(area.contains(shown));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressPlace,
                         ::testing::Values(TProgressCase{"OverTheViewer", true},
                                           TProgressCase{"ViewerNotDisplayedYet", false}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(PlaceDialog, FileDialogOfTheFirstDisplayIsCentredOnTheScreen) {
  TestApplication();
  QWidget hiddenParent;
  hiddenParent.setGeometry(0, 0, 200, 100);  // where a hidden window sits before it is placed
  QFileDialog dialog(&hiddenParent);
  PlaceDialog(dialog, &hiddenParent);
  const QRect area = dialog.screen()->availableGeometry();
  EXPECT_LE((dialog.geometry().center() - area.center()).manhattanLength(), 2);
}

// The first line of a file of the repository that starts with key.
std::string KeyOf(const char* file, const char* key) {
  QFile text(QString::fromLatin1(WIREFRAME_SOURCE_DIR) + "/" + QString::fromLatin1(file));
  if (!text.open(QIODevice::ReadOnly)) return "unreadable " + std::string(file);
  QTextStream lines(&text);
  while (!lines.atEnd()) {
    const QString line = lines.readLine();
    if (line.startsWith(QString::fromLatin1(key))) return line.mid(int(strlen(key))).toStdString();
  }
  return "";
}

TEST(DesktopIdentity, DesktopFileNameAndTheInstalledIconShown) {
  TestApplication();
  SetUpDesktopIdentity();
  // The desktop entry is installed as project1.desktop and names the icon project1.
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), kDesktopFileName);
  EXPECT_EQ(KeyOf("data/project1.desktop", "Icon="), kDesktopFileName);
  EXPECT_TRUE(QFile::exists(QString::fromLatin1(WIREFRAME_SOURCE_DIR) + "/data/" +
                            QString::fromLatin1(kDesktopFileName) + ".desktop"));

  // The embedded icon renders (the image plugin for it is there): the cube's dark front
  // face on white.
  const QImage icon = QApplication::windowIcon().pixmap(64, 64).toImage();
  ASSERT_FALSE(icon.isNull());
  int dark = 0;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x)
      dark += qGray(icon.pixel(x, y)) < 64 && qAlpha(icon.pixel(x, y)) > 200;
  }
  EXPECT_GT(dark, 100);
  QFile embedded(QStringLiteral(":/icons/project1.svg"));
  QFile installed(QString::fromLatin1(WIREFRAME_SOURCE_DIR) + "/data/project1.svg");
  ASSERT_TRUE(embedded.open(QIODevice::ReadOnly) && installed.open(QIODevice::ReadOnly));
  EXPECT_EQ(embedded.readAll(), installed.readAll());
}

}  // namespace
