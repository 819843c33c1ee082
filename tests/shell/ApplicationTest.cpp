// The windowed run's services: whether a display is reachable, the error guard around
// handlers, the user's decimal symbol, and the progress dialog of long loads.

#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Progress.h"
#include "shell/LoadProgress.h"
#include "shell/ShellFixture.h"

namespace {

// One environment for the display check. The three middle fields go to DisplayReachable as they
// stand, so no case has to change the variables of the test process; nullptr stands for a variable
// that is not set, "" for one set to nothing.
struct TDisplayCase {
  const char* Name;
  const char* Platform;
  const char* Display;
  const char* Wayland;
  bool Reachable;
};

void PrintTo(const TDisplayCase& c, std::ostream* out) {
  *out << c.Name;
}

class DisplayCheck : public ::testing::TestWithParam<TDisplayCase> {};

TEST_P(DisplayCheck, NeedsDisplayOnDesktops) {
  const TDisplayCase& c = GetParam();
  EXPECT_EQ(DisplayReachable(c.Platform, c.Display, c.Wayland), c.Reachable);
}

// A named platform decides before the display variables do: xcb and wayland-egl without a display
// are unreachable, while offscreen and vnc are reachable with neither variable given.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayCheck,
    ::testing::Values(TDisplayCase{"NothingSet", nullptr, nullptr, nullptr, false},
                      TDisplayCase{"EmptyValuesCountAsUnset", "", "", "", false},
                      TDisplayCase{"X11Display", nullptr, ":0", nullptr, true},
                      TDisplayCase{"WaylandDisplay", nullptr, nullptr, "wayland-0", true},
                      TDisplayCase{"XcbWithoutDisplay", "xcb", nullptr, nullptr, false},
                      TDisplayCase{"WaylandPluginWithoutDisplay", "wayland-egl", nullptr, nullptr,
                                   false},
                      TDisplayCase{"XcbWithDisplay", "xcb", ":99", nullptr, true},
                      TDisplayCase{"OffscreenNeedsNone", "offscreen", nullptr, nullptr, true},
                      TDisplayCase{"VncNeedsNone", "vnc", nullptr, nullptr, true}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(NoDisplayMessage, NamesTheRenderModeAndAVirtualDisplay) {
  const std::string message = NoDisplayMessage("/opt/wire/Project1", kNoDisplayVariable);
  EXPECT_NE(message.find("neither DISPLAY nor WAYLAND_DISPLAY is set"), std::string::npos);
  EXPECT_NE(message.find("/opt/wire/Project1 --render OUT.bmp MODEL.obj"), std::string::npos);
  EXPECT_NE(message.find("xvfb-run -a /opt/wire/Project1"), std::string::npos);
}

// Four handlers run and three boxes are expected, so the one that returns normally must add none.
// Each text gains a closing full stop, and bad_alloc gets a wording of its own in place of what().
TEST_F(ShellTest, HandlerErrorsBecomeOneErrorBoxEach) {
  RunHandler([] { throw EError("Floating point division by zero"); });
  RunHandler([] { throw std::bad_alloc(); });
  RunHandler([] { throw std::runtime_error("disk on fire"); });
  RunHandler([] {});
  ASSERT_EQ(seam_.Errors.size(), 3u);
  EXPECT_EQ(seam_.Errors[0].Text, "Floating point division by zero.");
  EXPECT_EQ(seam_.Errors[1].Text, "Out of memory.");
  EXPECT_EQ(seam_.Errors[2].Text, "disk on fire.");
  for (const TErrorBox& box : seam_.Errors) EXPECT_EQ(box.Title, "Project1");
}

// A receiver whose event handler raises without a guard of its own.
class TRaisingReceiver : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw EError("Invalid floating point operation");
    return QObject::event(event);
  }
};

// The two ways into the dispatch: sendEvent delivers at once, while the posted event waits in the
// queue until ProcessEvents. The sent event can live on the stack; the posted one must come from
// new, because Qt's queue takes ownership and deletes it.
TEST_F(ShellTest, ErrorReachingTheEventDispatchIsShownAndTheLoopGoesOn) {
  TRaisingReceiver receiver;
  QEvent first(QEvent::User);
  QApplication::sendEvent(&receiver, &first);
  QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
  ProcessEvents();
  ASSERT_EQ(seam_.Errors.size(), 2u);
  EXPECT_EQ(seam_.Errors[0].Text, "Invalid floating point operation.");
  EXPECT_EQ(seam_.Errors[1].Text, "Invalid floating point operation.");
}

TEST(LocaleDecimalSeparator, FollowsTheUserLocale) {
  TestApplication();
  // A default-constructed QLocale copies the current default. That default is shared by the whole
  // process, so it is put back at the end; the checks between are EXPECTs, which do not return
  // early and skip that step.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(LocaleDecimalSeparator(), ',');
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(LocaleDecimalSeparator(), '.');
  // A decimal symbol outside Latin-1 falls back to the full stop.
  QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
  EXPECT_EQ(LocaleDecimalSeparator(), '.');
  QLocale::setDefault(previous);
}

TEST_F(ShellTest, ProgressDialogOnlyForLongLoads) {
  {
    // The blocks matter: each TLoadProgress must be destroyed before the check that ProgressHook
    // is empty again, or a later report would call into an object that is gone.
    const TLoadProgress quick(form2_.get());
    ReportProgress(10, 100);
    EXPECT_EQ(quick.Dialog(), nullptr);
  }
  EXPECT_FALSE(ProgressHook);
  {
    // With 0 as the second argument the dialog is already there after the first report, while the
    // default argument above left it out at 10 of 100.
    const TLoadProgress slow(form2_.get(), 0);
    ReportProgress(250, 1000);
    ASSERT_NE(slow.Dialog(), nullptr);
    EXPECT_TRUE(slow.Dialog()->isVisible());
    EXPECT_TRUE(slow.Dialog()->isModal());
    EXPECT_EQ(slow.Dialog()->findChild<QPushButton*>(), nullptr) << "no cancel button";
    EXPECT_EQ(slow.Dialog()->value(), 250);
    ReportProgress(1000, 1000);
    // A QProgressDialog resets its value on reaching its maximum unless automatic reset is turned
    // off, so the last value reported must still be readable here.
    EXPECT_EQ(slow.Dialog()->value(), 1000);
  }
  EXPECT_FALSE(ProgressHook);
}

}  // namespace
